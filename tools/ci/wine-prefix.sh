#!/bin/sh
# The wine side of the Windows tests, for the prefix in WINEPREFIX:
#   start  initialise the prefix once, then keep one wineserver running for the tests
#   stop   end that wineserver
set -eu
: "${WINEPREFIX:?WINEPREFIX names the wine prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"   # no Mono or Gecko prompts
export WINEARCH=win64
PATH="$PATH:/usr/lib/wine"
case "${1:-}" in
  start)
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      mkdir -p "$WINEPREFIX"
      wineboot -i </dev/null >/dev/null 2>&1 || true
      wineserver -w
      [ -f "$WINEPREFIX/system.reg" ] || { echo "wine prefix not created: $WINEPREFIX" >&2; exit 1; }
    fi
    # Persistent until stopped, or ten minutes after its last client should the stop never come.
    wineserver -p600 </dev/null >/dev/null 2>&1 || true   # one may be running already
    # Wine's own services start with the first program and live as long as the server: started
    # here, they hold none of the test runner's pipes open.
    wineboot </dev/null >/dev/null 2>&1
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac

#!/usr/bin/python3
"""Whole runs of pycnova against the floor program, on the example profile.

Wall time: one hyperfine call times both programs in alternating rounds (pycnova, floor, pycnova,
floor, ...), so that both meet the same state of the machine; the ratio of their median wall times is
the figure, taken in several such calls (--calls), of which the median and the range are shown. Debian's hyperfine (1.15) gives the programs /dev/null as standard input, which the pause
takes at its one read request as it takes an empty line. Then, with an empty line on standard input:
peak memory (max RSS, GNU time), instructions executed (callgrind, repeatable from run to run) and
system calls (strace -f -c) of each program, and what pycnova does at start-up (shared libraries,
static constructors).

The figures are printed, with the targets beside them; nothing here fails on a figure unless --check
is given. A run that fails, or a tool that is missing, does fail.
"""
import argparse
import json
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
EXAMPLE = ROOT / "examples" / "input_example_pycnova.dat"
INPUT_NAME = "input_example_pycnova.dat"

TARGET_RATIO = 1.25            # whole run within 1.25 times the floor's median wall time
TARGET_RSS_KIB = 4 * 1024      # peak memory under 4 MiB
TARGET_INSTRUCTIONS = 500_000  # instructions of one whole run, all threads
# System calls granted beyond the floor's: what the platform needs on every run (bench/README.md
# lists them one by one).
PLATFORM_CALLS = {
    # the interrupt events: three queries of their dispositions, blocking them, ignoring SIGPIPE;
    # the thread that waits for them: its stack and guard, clone3, the C library's set-up of the
    # thread (its signal, the masks around clone3, rseq, robust list, the new thread's mask)
    "event thread and signals": 15,
    # the standard streams checked at start (one poll), the full path of each file (2 getcwd), the
    # check that neither is a directory (2 fstat), the position of the cut (lseek)
    "platform file and stream rules": 6,
}


def tool(name, package=None):
    path = shutil.which(name)
    if path is None:
        sys.exit(f"whole_run: {name} not found (Debian package: {package or name})")
    return path


def run_quiet(argv, cwd, reply):
    """Runs argv in cwd with `reply` on standard input; returns the completed process."""
    with open(reply, "rb") as stdin:
        done = subprocess.run(argv, cwd=cwd, stdin=stdin, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, check=False)
    return done


def wall_times(programs, cwd, rounds, runs, warmup):
    """Median wall time of each program [s] over `rounds` alternating rounds of `runs` runs."""
    with tempfile.TemporaryDirectory() as scratch:
        report = Path(scratch) / "hyperfine.json"
        argv = [tool("hyperfine"), "-N", "--style", "basic", "--warmup", str(warmup), "--runs", str(runs),
                "-L", "round", ",".join(str(r) for r in range(1, rounds + 1)),
                "--export-json", str(report)] + [str(p) for p in programs.values()]
        done = subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
        if done.returncode != 0:
            sys.exit(f"whole_run: hyperfine failed\n{done.stderr.decode()}")
        results = json.loads(report.read_text())["results"]
    times = {name: [] for name in programs}
    names = list(programs)
    for index, result in enumerate(results):  # in order: round 1 of each program, round 2, ...
        times[names[index % len(names)]].extend(result["times"])
    return {name: statistics.median(t) for name, t in times.items()}, len(times[names[0]])


def peak_rss_kib(program, cwd, reply, repeat):
    """The largest max RSS [KiB] of `repeat` runs, from GNU time."""
    peak = 0
    for _ in range(repeat):
        done = run_quiet([tool_path("time"), "-f", "%M", str(program)], cwd, reply)
        check_run(program, done)
        peak = max(peak, int(done.stderr.decode().strip().splitlines()[-1]))
    return peak


def instructions(program, cwd, reply):
    """Instructions executed in one run, all threads, from callgrind."""
    done = run_quiet([tool("valgrind"), "--tool=callgrind", "--callgrind-out-file=/dev/null", str(program)],
                     cwd, reply)
    check_run(program, done)
    match = re.search(r"Collected\s*:\s*(\d+)", done.stderr.decode())
    if match is None:
        sys.exit(f"whole_run: no instruction count from callgrind for {program}")
    return int(match.group(1))


def system_calls(program, cwd, reply):
    """System calls of one run, all threads, by name, from strace -c."""
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as out:
        done = run_quiet([tool("strace"), "-f", "-c", "-U", "name,calls", "-o", out.name, str(program)],
                         cwd, reply)
        check_run(program, done)
        counts = {}
        for line in out.read().splitlines():
            fields = line.split()
            if len(fields) == 2 and fields[1].isdigit() and fields[0] != "total":
                counts[fields[0]] = int(fields[1])
    return counts


def tool_path(name):
    # GNU time is /usr/bin/time (package "time"); the shell's own time keyword cannot report RSS.
    path = Path("/usr/bin") / name
    if not path.exists():
        sys.exit(f"whole_run: /usr/bin/{name} not found (Debian package: {name})")
    return str(path)


def check_run(program, done):
    if done.returncode != 0:
        sys.exit(f"whole_run: {program} ended with status {done.returncode}\n{done.stderr.decode()}")


def start_up(program):
    """The shared libraries the program needs and its static constructors, from readelf and nm."""
    dynamic = subprocess.run([tool("readelf", "binutils"), "-d", str(program)], capture_output=True,
                             text=True, check=True)
    needed = re.findall(r"\(NEEDED\).*\[(.+)\]", dynamic.stdout)
    symbols = subprocess.run([tool("nm", "binutils"), "-C", str(program)], capture_output=True, text=True,
                             check=True)
    # Each is named after its source file, or after the first routine defined in it.
    names = sorted({line.split("_GLOBAL__sub_I_", 1)[1] for line in symbols.stdout.splitlines()
                    if "_GLOBAL__sub_I_" in line})
    demangled = subprocess.run([tool("c++filt", "binutils")], input="\n".join(names), capture_output=True,
                               text=True, check=True).stdout.split("\n")
    constructors = [name.split("(")[0] for name in demangled if name]
    iostream_init = "std::ios_base::Init" in symbols.stdout
    return needed, constructors, iostream_init


def verdict(met):
    return "met" if met else "MISSED"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pycnova", required=True, type=Path, help="the pycnova binary")
    parser.add_argument("--floor", required=True, type=Path, help="the floor program (bench/floor.c)")
    parser.add_argument("--rounds", type=int, default=30, help="alternating rounds of hyperfine")
    parser.add_argument("--runs", type=int, default=20, help="runs of each program per round")
    parser.add_argument("--warmup", type=int, default=3, help="warm-up runs before each round")
    parser.add_argument("--calls", type=int, default=5, help="hyperfine calls, each giving one ratio")
    parser.add_argument("--smoke", action="store_true", help="one short round of everything, for CI")
    parser.add_argument("--check", action="store_true", help="exit 1 when a target is missed")
    args = parser.parse_args()
    if args.smoke:
        args.rounds, args.runs, args.warmup, args.calls = 1, 2, 0, 1

    programs = {"pycnova": args.pycnova.resolve(), "floor": args.floor.resolve()}
    with tempfile.TemporaryDirectory() as work:
        shutil.copyfile(EXAMPLE, Path(work) / INPUT_NAME)
        reply = Path(work) / "reply"
        reply.write_bytes(b"\n")

        calls_medians = [wall_times(programs, work, args.rounds, args.runs, args.warmup) for _ in range(args.calls)]
        rss = {name: peak_rss_kib(p, work, reply, 1 if args.smoke else 5) for name, p in programs.items()}
        ir = {name: instructions(p, work, reply) for name, p in programs.items()}
        calls = {name: system_calls(p, work, reply) for name, p in programs.items()}

    needed, constructors, iostream_init = start_up(programs["pycnova"])
    # The call in the middle by its ratio gives the figures shown; the others their range.
    per_call = sorted(((m["pycnova"] / m["floor"], m, n) for m, n in calls_medians), key=lambda c: c[0])
    ratio, medians, count = per_call[len(per_call) // 2]
    ratios = [r for r, _, _ in per_call]
    print(f"start-up of pycnova: needs {', '.join(needed) or 'no shared library'}; static constructors: {', '.join(constructors)};"
          f" iostream initialisation: {'LINKED' if iostream_init else 'none'}")
    total = {name: sum(c.values()) for name, c in calls.items()}
    print(f"wall time, median of {count} runs each in {args.rounds} alternating rounds, {args.calls} call(s):")
    for name in programs:
        print(f"  {name:8} {medians[name] * 1e3:8.3f} ms")
    print(f"  ratio    {ratio:8.3f}     the middle call's, range {ratios[0]:.3f} to {ratios[-1]:.3f}"
          f" (target <= {TARGET_RATIO}: {verdict(ratio <= TARGET_RATIO)})")
    print("peak memory (max RSS):")
    for name in programs:
        print(f"  {name:8} {rss[name]:8d} KiB")
    print(f"  target < {TARGET_RSS_KIB} KiB: {verdict(rss['pycnova'] < TARGET_RSS_KIB)}")
    print("instructions (callgrind):")
    for name in programs:
        print(f"  {name:8} {ir[name]:10d}")
    print(f"  target <= {TARGET_INSTRUCTIONS}: {verdict(ir['pycnova'] <= TARGET_INSTRUCTIONS)}")
    print("system calls (strace -f -c):")
    for name in programs:
        print(f"  {name:8} {total[name]:8d}")
    granted = sum(PLATFORM_CALLS.values())
    allowed = total["floor"] + granted
    print(f"  target <= floor + {granted} = {allowed}: {verdict(total['pycnova'] <= allowed)}"
          f" (granted: {', '.join(f'{n} {what}' for what, n in PLATFORM_CALLS.items())})")
    print("  by name, where they differ (pycnova floor):")
    for name in sorted(set(calls["pycnova"]) | set(calls["floor"])):
        p, f = calls["pycnova"].get(name, 0), calls["floor"].get(name, 0)
        if p != f:
            print(f"    {name:18} {p:5d} {f:5d}")

    missed = (ratio > TARGET_RATIO or rss["pycnova"] >= TARGET_RSS_KIB or total["pycnova"] > allowed
              or ir["pycnova"] > TARGET_INSTRUCTIONS)
    return 1 if args.check and missed else 0


if __name__ == "__main__":
    sys.exit(main())

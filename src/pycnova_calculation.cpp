// pycnova: in-situ density and geopotential anomaly of one hydrographic profile.
//
// The entry performs the start-up settings and calls MAIN__, which runs the phases in order and
// never returns: the process ends in the stop, in a fatal report or in the interrupt handler.
#include <cstdint>

#include "core/real_frame.hpp"
#include "platform/platform.hpp"
#include "program/compute_profile.hpp"
#include "program/connection.hpp"
#include "program/constants.hpp"
#include "program/level_arrays.hpp"
#include "program/read_profile.hpp"
#include "program/startup.hpp"
#include "program/traceback.hpp"
#include "program/write_results.hpp"

namespace {

Profile profile;  // static, zero-filled, alive until the process ends

}  // namespace

// A real frame of its own, so that tracebacks show the driver with the line being executed.
extern "C" [[noreturn, REAL_FRAME]] void MAIN__() {
    // Connections are always used under their locks: the thread-safe mode is the only mode.
    const double REF_TEMPERATURE = 0.0;  // [deg C]
    const double REF_SALINITY = 35.0;    // [1]

    READ_PROFILE(profile);
    COMPUTE_PROFILE(profile, LEVEL_COUNT, REF_TEMPERATURE, REF_SALINITY);
    WRITE_RESULTS(profile);
    WRITE_BANNER();
    PAUSE();

    // The stop: an event that came before it decides the end instead; none is taken after it.
    platform::settle_events(0, true);
    CLOSE_ALL_CONNECTIONS();
    platform::exit_process(0);
}

int main() {
    set_traceback_driver(MAIN__);
    START_UP();
    MAIN__();
}

// pycnova: in-situ density and geopotential anomaly of one hydrographic profile.
//
// The entry performs the start-up settings and calls MAIN__, which runs the phases in order and
// never returns: the process ends in the stop, in a fatal report or in the interrupt handler.
#include <cstdint>

#include "control/constants.hpp"
#include "control/profile.hpp"
#include "control/real_frame.hpp"
#include "control/startup.hpp"
#include "files/connection.hpp"
#include "files/read_profile.hpp"
#include "files/write_results.hpp"
#include "physics/geopotential.hpp"
#include "platform/platform.hpp"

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

    CLOSE_ALL_CONNECTIONS();
    platform::exit_process(0);
}

int main() {
    START_UP();
    MAIN__();
}

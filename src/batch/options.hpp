// pycnova-batch: what a run is asked to do, as its options say.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pycnova/grid_velocity.hpp"
#include "pycnova/profile.hpp"
#include "pycnova/reader.hpp"

namespace batch {

// The variables of a NetCDF input named by the user (--var), each empty where found by its attributes.
struct VariableNames {
    std::string depth, salinity, temperature;
};
// Worker threads at most: more gain nothing on any machine pycnova-batch is meant for, and each
// costs its stack.
inline constexpr unsigned MAX_JOBS = 256;

struct Options {
    std::vector<std::string> inputs;             // files, directories and tables as given
    std::string output_dir;                      // empty: each result beside its input
    std::int32_t levels = pycnova::LEVEL_COUNT;  // or pycnova::ALL_LEVELS
    unsigned jobs = 1;                           // worker threads
    bool tables = false;                         // fixed-format tables for the casts of a table too
    bool pressure = false;                       // cast files: the first column a sea pressure [dbar]
    bool velocities = false;                     // the velocities between adjacent casts of a table too
    pycnova::ProfileOptions profile;             // --skip-missing (nan_is_missing) and --reference-depth
    VariableNames variables;                     // of NetCDF inputs
    VariableNames columns;                       // of .cnv inputs, by short name
    bool downcast = false;                       // .cnv: keep the way down of a raw cast
    bool range_check = true;                     // .cnv: values outside the ocean's range missing
    bool qc = true;                              // .cnv: scans whose flag is not accepted missing
    std::optional<std::vector<double>> accepted_flags;  // .cnv --qc; none: the scheme's own
    std::string position_file;                          // .cnv: positions file,lat,lon for files without one
    bool verbose = false;                               // .cnv: each station's position and its source
    std::optional<double> grid;                         // .cnv --velocities: the step of the depth grid [m]
    std::string netcdf;        // .cnv: the cruise as one NetCDF collection, empty if not
    std::string command_line;  // as a NetCDF result's history records it
    // NetCDF grids with --velocities: how u is had near the equator (--equator).
    pycnova::Equator equator = pycnova::Equator::f_plane;
};

// Whether the run takes the profile's options; when not, every cast is computed as the program does.
inline bool profile_options_given(const Options& options) {
    return options.profile.nan_is_missing || options.profile.reference_depth ||
           options.profile.reference_pressure;
}

}  // namespace batch

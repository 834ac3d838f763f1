// NetCDF inputs of pycnova-batch: grids and collections of profiles under the CF conventions, each
// computed into a NetCDF result beside it (NAME.nc gives NAME.out.nc). Only the netcdf_*.cpp files
// speak to the NetCDF library; a build without it has netcdf_none.cpp in their place.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch/inputs/inputs.hpp"
#include "batch/options.hpp"
#include "batch/run/failure.hpp"
#include "batch/run/run.hpp"
#include "pycnova/geostrophic.hpp"

namespace batch {

// Whether this build reads and writes NetCDF.
extern const bool NETCDF_SUPPORTED;

// Parses one value of `option` (--var or --column), "depth=NAME,salinity=NAME,temperature=NAME" or
// any part of it, into `names`. Returns no failure, or the refusal that names the option.
Failure parse_variable_names(std::string_view option, const std::string& text, VariableNames& names);

// Computes the NetCDF input `grid` into its result with options.jobs workers. The result is whole
// or absent; a failure is named on standard error and counted in `totals`.
void run_netcdf(const Options& options, const Grid& grid, Totals& totals);

// One station of a cruise as its NetCDF collection holds it.
struct CruiseProfile {
    std::string name;             // the file's stem
    std::string label;            // the ** Station label, empty when none
    std::string position_source;  // pycnova::position_source_text
    std::string start_iso;        // "YYYY-MM-DDTHH:MM:SS", empty when the file has none
    std::optional<pycnova::Position> position;
    std::vector<double> z, s, t;                    // every level as read, a missing value NaN
    std::array<std::vector<double>, 5> quantities;  // in the order of pycnova::ProfileOutput, NaN where none
};

// Writes `profiles` to `path` as one CF collection of profiles (featureType "profile", a contiguous
// ragged array), whole or not at all. Returns no failure, or the failed run, its message as the
// library or the system words it.
Failure write_cruise_netcdf(const Options& options, const std::filesystem::path& path,
                            std::span<const CruiseProfile> profiles);

}  // namespace batch

// NetCDF inputs of pycnova-batch: grids and collections of profiles under the CF conventions, each
// computed into a NetCDF result beside it (NAME.nc gives NAME.out.nc). Only the netcdf_*.cpp files
// speak to the NetCDF library; a build without it has netcdf_none.cpp in their place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "batch/batch.hpp"
#include "batch/run.hpp"

namespace batch {

// Whether this build reads and writes NetCDF.
extern const bool NETCDF_SUPPORTED;

// A NetCDF input by its name: .nc, .nc4 or .cdf in any case.
bool is_netcdf_name(const std::filesystem::path& path);

// The result of NAME.EXT: NAME.out.nc.
std::filesystem::path netcdf_result_name(const std::filesystem::path& input);

// Parses one --var value, "depth=NAME,salinity=NAME,temperature=NAME" or any part of it, into
// `names`. Returns an empty text or the reason it is refused.
std::string parse_variable_names(const std::string& text, VariableNames& names);

// Computes the NetCDF input `grid` into its result with options.jobs workers. The result is whole
// or absent; a failure is named on standard error and counted in `totals`.
void run_netcdf(const Options& options, const Grid& grid, Totals& totals);

}  // namespace batch

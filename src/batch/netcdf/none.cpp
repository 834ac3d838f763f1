// A build without the NetCDF library: NetCDF inputs and --netcdf are refused before any work
// starts, so neither run_netcdf nor write_cruise_netcdf is called.
#include "batch/inputs/inputs.hpp"
#include "batch/netcdf/netcdf.hpp"
#include "batch/options.hpp"

namespace batch {

const bool NETCDF_SUPPORTED = false;

void run_netcdf(const Options&, const Grid&, Totals&) {}

Failure write_cruise_netcdf(const Options&, const std::filesystem::path&, std::span<const CruiseProfile>) {
    return run_failure("this build of pycnova-batch has no NetCDF support");
}

}  // namespace batch

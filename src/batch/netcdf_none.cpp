// A build without the NetCDF library: NetCDF inputs are refused before any work starts
// (find_inputs), so run_netcdf is never called.
#include "batch/netcdf.hpp"

namespace batch {

const bool NETCDF_SUPPORTED = false;

void run_netcdf(const Options&, const Grid&, Totals&) {}

}  // namespace batch

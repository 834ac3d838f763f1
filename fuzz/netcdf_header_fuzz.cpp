// The size check of NetCDF headers on any bytes: the classic header walk and the HDF5 superblock
// must neither read out of bounds nor loop, whatever counts and lengths the bytes claim, and a
// file they call whole must be at least as long as the size they declare.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "batch/netcdf/classic_size.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const std::uint64_t file_size : {std::uint64_t{size}, std::uint64_t{size} * 2, std::uint64_t{0}}) {
        std::uint64_t declared = 0;
        const auto classic = batch::nc::check_classic_size(bytes, file_size, declared);
        if (classic == batch::nc::HeaderCheck::whole && file_size < declared) std::abort();
        declared = 0;
        const auto hdf5 = batch::nc::check_hdf5_size(bytes, file_size, declared);
        if (hdf5 == batch::nc::HeaderCheck::whole && file_size < declared) std::abort();
    }
    return 0;
}

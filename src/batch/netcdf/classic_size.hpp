// The size a classic NetCDF file (CDF-1, CDF-2, CDF-5) declares in its header: the library reads
// the missing tail of a cut file as fill values, so a truncated file is found by its size.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace batch::nc {

enum class HeaderCheck {
    not_classic,  // not a file of this format (or not NetCDF at all): nothing to check here
    whole,        // the file holds every byte its header declares
    cut,          // the header itself, or the data it declares, is cut short
};

// Checks `header` (the file's first bytes, as many as there are up to a bound) against the file's
// size `size`; `declared` is the size the header declares where known.
HeaderCheck check_classic_size(std::string_view header, std::uint64_t size, std::uint64_t& declared);

// The same for a netCDF-4 file, by the end-of-file address its HDF5 superblock declares.
HeaderCheck check_hdf5_size(std::string_view header, std::uint64_t size, std::uint64_t& declared);

}  // namespace batch::nc

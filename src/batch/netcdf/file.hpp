// The NetCDF library's C API as the NetCDF files use it: a failure thrown with the library's own
// words, an open file closed on every path, attributes and variables read into C++ values. The C
// API is the library's reference implementation, on which every other binding is built.
#pragma once

#include <netcdf.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "pycnova/cf_inputs.hpp"

namespace batch::nc {

// A NetCDF file that cannot be read or written as asked, with the reason as a message shows it:
// thrown from deep in a file's reading and writing, caught once for each file and made a Failure.
// `full_device` is the OS code of a device found full (no space, over the quota), 0 for any other
// cause: a failure that every later result would meet too.
struct FileError : std::runtime_error {
    explicit FileError(const std::string& what, int full = 0) : std::runtime_error(what), full_device(full) {}
    int full_device = 0;
};

// Throws a FileError "`what`: the library's text" unless `status` is NC_NOERR; where the cause is a
// full device (the library's status a system's errno, or errno left by a failed write under its
// own status), "`what`: " and the system's text, with that code.
void check(int status, const std::string& what);

// An open NetCDF dataset, closed when it goes.
struct File {
    int id = -1;
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();
};

struct Variable {
    int id = -1;
    std::string name;
    nc_type type = NC_NAT;
    std::vector<int> dims;
};

Variable variable(int ncid, int varid);
std::string dimension_name(int ncid, int dimid);
std::size_t dimension_length(int ncid, int dimid);

// The text of a character attribute of `varid` (NC_GLOBAL for the file's), empty where absent or
// not text.
std::string text_attribute(int ncid, int varid, const char* name);
// The values of a numeric attribute converted to double, empty where absent or not numeric.
std::vector<double> number_attribute(int ncid, int varid, const char* name);
bool has_attribute(int ncid, int varid, const char* name);

// Whether `type` holds numbers (not characters, strings or user types).
bool is_numeric(nc_type type);

// The file's dimensions and its variables (their places those of their ids), each with its type,
// dimensions and every attribute as stored: what the core's rule chooses from.
pycnova::CfFile describe(int ncid);

}  // namespace batch::nc

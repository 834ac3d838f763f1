// A NetCDF result: the input's dimensions and coordinates, and each computed quantity a double
// variable over the data's dimensions with its units, names and fill value.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "batch/netcdf/layout.hpp"

namespace batch::nc {

// The computed quantities in the order of pycnova::ProfileOutput.
inline constexpr std::size_t QUANTITIES = 5;

// A missing or undefined value of a quantity in the result.
inline constexpr double RESULT_FILL = NC_FILL_DOUBLE;

struct Output {
    int id = -1;
    std::map<int, int> dims;    // input dimension -> result dimension
    std::map<int, int> copied;  // input variable -> result variable, copied whole
    int quantities[QUANTITIES] = {-1, -1, -1, -1, -1};
    int u = -1, v = -1;  // the geostrophic velocity, with --velocities on a grid
};

// Puts the text attribute `name` on `varid` (NC_GLOBAL for the file's), unless `text` is empty.
void put_text(int ncid, int varid, const char* name, std::string_view text);

// Defines the computed quantities over `dims` in `ncid` (in define mode), each a double with its
// units, names, comment, `coordinates` and _FillValue RESULT_FILL, into `ids`.
void define_quantities(int ncid, const std::vector<int>& dims, const std::string& coordinates,
                       const Options& options, int (&ids)[QUANTITIES]);

// The file's Conventions, its history (the run's command line, then `history_before` where there
// is one) and its source.
void put_run_attributes(int ncid, const Options& options, const std::string& history_before);

// Defines the result `out` of the input `in` and leaves define mode.
void define_output(int in, const Layout& layout, const Options& options, Output& out);

// Copies the coordinates' values, a bounded piece at a time.
void copy_coordinates(int in, const Output& out);

}  // namespace batch::nc

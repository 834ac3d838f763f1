// A NetCDF result: the input's dimensions and coordinates, and each computed quantity a double
// variable over the data's dimensions with its units, names and fill value.
#pragma once

#include <cstddef>
#include <map>

#include "batch/netcdf_layout.hpp"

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

// Defines the result `out` of the input `in` and leaves define mode.
void define_output(int in, const Layout& layout, const Options& options, Output& out);

// Copies the coordinates' values, a bounded piece at a time.
void copy_coordinates(int in, const Output& out);

}  // namespace batch::nc

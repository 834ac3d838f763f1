// What a NetCDF input holds: its depth, salinity and temperature variables, how their stored
// values become numbers (unpacking, missing values) and how the levels of a column lie in them.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "batch/netcdf/file.hpp"
#include "batch/options.hpp"

namespace batch::nc {

// How the stored values of a variable become doubles, as the NetCDF User Guide has it: a value
// equal to _FillValue (or the type's default fill without one) or to a missing_value, outside
// valid_min/valid_max/valid_range (or, without those, on the far side of a _FillValue: above a
// positive one, below a negative one), or NaN is missing; any other is unpacked as the stored value
// times scale_factor plus add_offset, each widened to double. Every test is on the stored value.
struct Values {
    Variable var;
    double wrap = 0.0;  // 2^bits for a signed type read as unsigned (_Unsigned = "true"), else 0
    bool scaled = false, offset = false;
    double scale = 1.0, add = 0.0;
    std::vector<double> missing;                               // stored values that mark a missing value
    double lowest = -std::numeric_limits<double>::infinity();  // the valid stored values, inclusive
    double highest = std::numeric_limits<double>::infinity();
    bool negate = false;  // a height (positive = "up") given as depth
};

// The number a stored value `x` of `v` stands for (read as a double), NaN where it is missing.
inline double unpacked(const Values& v, double x) {
    if (v.wrap > 0.0 && x < 0.0) x += v.wrap;
    bool missing = std::isnan(x) || x < v.lowest || x > v.highest;
    for (const double m : v.missing) missing = missing || x == m;
    if (missing) return std::numeric_limits<double>::quiet_NaN();
    // 1. the stored value times the scale factor; 2. plus the offset; 3. a height made a depth.
    if (v.scaled) x = x * v.scale;
    if (v.offset) x = x + v.add;
    if (v.negate) x = 0.0 - x;
    return x;
}

// Reads the hyperslab `start`, `count` of `v` into `out` as stored, each value to be unpacked.
void read_stored(int ncid, const Values& v, const std::size_t* start, const std::size_t* count, double* out);

// Reads the hyperslab `start`, `count` of `v` (`n` values) into `out` as numbers, NaN where missing.
void read_values(int ncid, const Values& v, const std::size_t* start, const std::size_t* count, std::size_t n,
                 double* out);

struct Layout {
    enum class Kind {
        grid,    // salinity and temperature over the depth dimension and any others
        ragged,  // profiles one after another along a sample dimension (a contiguous ragged array)
    };
    Kind kind = Kind::grid;
    Values z, s, t;
    std::vector<std::size_t> shape;  // of salinity and temperature
    std::size_t depth_axis = 0;      // grid: the axis of the levels in `shape`
    bool z_full = false;             // grid: depth over the data's own dimensions, else over its levels only
    Variable row_size;               // ragged: the count of each profile's levels
    // grid: the axes of latitude and longitude in `shape`, where coordinate variables mark them
    // (units degrees_north / degrees_east, standard_name latitude / longitude, or axis Y / X)
    std::optional<std::size_t> lat_axis, lon_axis;
    std::size_t profiles = 0;  // ragged: the length of the row size's dimension
};

// Finds the variables by their CF attributes or the names given, and how they are laid out.
// Throws a Failure naming what is missing, with the candidates.
Layout find_layout(int ncid, const VariableNames& names);

// The values of the coordinate variable of the data's dimension at `axis`, as doubles.
std::vector<double> axis_values(int ncid, const Layout& layout, std::size_t axis);

}  // namespace batch::nc

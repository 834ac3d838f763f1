// What a NetCDF input holds: its depth, salinity and temperature variables, how their stored
// values become numbers (unpacking, missing values) and how the levels of a column lie in them.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "batch/netcdf/file.hpp"
#include "batch/options.hpp"
#include "pycnova/cf_inputs.hpp"

namespace batch::nc {

// A chosen variable and how its stored values become numbers (pycnova::cf_decoding).
struct Values {
    Variable var;
    pycnova::CfDecoding decoding;
};

// The number a stored value `x` of `v` stands for (read as a double), NaN where it is missing.
inline double unpacked(const Values& v, double x) { return pycnova::cf_decoded(v.decoding, x); }

// Reads the hyperslab `start`, `count` of `v` into `out` as stored, each value to be unpacked.
void read_stored(int ncid, const Values& v, const std::size_t* start, const std::size_t* count, double* out);

// Reads the hyperslab `start`, `count` of `v` (`n` values) into `out` as numbers, NaN where missing.
void read_values(int ncid, const Values& v, const std::size_t* start, const std::size_t* count, std::size_t n,
                 double* out);

struct Layout {
    using Kind = pycnova::CfLayout::Kind;  // of ragged_by_variable, the result along depth's
    Kind kind = Kind::grid;
    Values z, s, t;
    std::vector<std::size_t> shape;  // of salinity and temperature
    std::size_t depth_axis = 0;      // grid: the axis of the levels in `shape`
    bool z_full = false;             // grid: depth over the data's own dimensions, else over its levels only
    Variable row_size;               // ragged: the count of each profile's levels (by variable: depth's)
    // ragged by variable: the row sizes of depth, salinity and temperature, and their quality flags
    std::array<Variable, 3> row_sizes;
    std::array<std::optional<Values>, 3> flags;
    std::array<std::optional<Values>, 3> profile_flags;  // of each cast's whole profile, where given
    // grid: the axes of latitude and longitude in `shape`, where coordinate variables mark them
    // (units degrees_north / degrees_east, standard_name latitude / longitude, or axis Y / X)
    std::optional<std::size_t> lat_axis, lon_axis;
    std::string not_geographic;   // grid: why an axis is no latitude or longitude, where one says so
    std::size_t profiles = 0;     // ragged: the length of the row size's dimension
    std::string profile_dim;      // ragged: the name of the row size's dimension, for messages
    bool direction_given = true;  // whether depth's attributes say which way it points
    double pascals = 0.0;         // Pa per unit of z where it is a sea pressure, else 0 (a depth)
    // A grid of a profiling float's casts (pycnova::cf_quality): each input's adjusted values and
    // flag characters, read with it, and each cast's data mode along the data's axis cast_axis.
    bool quality = false;
    std::array<std::optional<Values>, 3> adjusted;  // in the order z, s, t
    std::array<std::optional<Values>, 3> qc_flags, adjusted_qc_flags;
    std::array<std::vector<double>, 3> accepted;  // each input's flags accepted by their meanings, or none
    std::string modes;                            // a character per cast
    std::size_t cast_axis = 0;
    // A grid of casts over two dimensions with a latitude and longitude each (and a float's
    // POSITION_QC), by which --velocities makes the casts a section (pycnova::cf_cast_positions).
    struct Positions {
        std::size_t cast_axis = 0;
        Values lat, lon;
        std::optional<Values> flags;
    };
    std::optional<Positions> positions;
};

// Reads the hyperslab `start`, `count` of the flags `v` (`n` of them) into `out`: characters each
// the flag it stands for (pycnova::cf_flag_of_character), numbers as decoded (a fill none).
void read_flags(int ncid, const Values& v, const std::size_t* start, const std::size_t* count, std::size_t n,
                double* out);

// Finds the variables by the core's rule (pycnova::cf_choose_inputs) from their attributes or the
// names given, and how they are laid out. Throws a Failure with the rule's words.
Layout find_layout(int ncid, const VariableNames& names);

// The values of the coordinate variable of the data's dimension at `axis`, as doubles.
std::vector<double> axis_values(int ncid, const Layout& layout, std::size_t axis);

}  // namespace batch::nc

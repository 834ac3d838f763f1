// Which variables of a self-describing file (NetCDF under the CF conventions) are a cast's depth,
// salinity and temperature, how their stored values become numbers, and in which order a cast's
// levels lie. Pure functions of what a file holds, its variables' names, types, dimensions and
// attributes as they are stored: pycnova-batch's NetCDF adapter and the Python package's Datasets
// each describe a file this way and take the same choice, the same refusal and the same words.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pycnova/error.hpp"
#include "pycnova/quality.hpp"

namespace pycnova {

// How a variable's or an attribute's values are stored.
enum class CfType { i8, u8, i16, u16, i32, u32, i64, u64, f32, f64, text, string, other };

// Whether `type` holds numbers.
[[nodiscard]] bool cf_numeric(CfType type);

// An attribute as it is stored: a text (text or string) or numbers widened to double.
struct CfAttribute {
    std::string name;
    CfType type = CfType::other;
    std::string text;             // a text's characters, or a string attribute's first string
    std::vector<double> numbers;  // a numeric attribute's values
};

struct CfDimension {
    std::string name;
    std::size_t length = 0;
};

// A variable as it is stored, its dimensions by their places in CfFile::dimensions.
struct CfStoredVariable {
    std::string name;
    CfType type = CfType::other;
    std::vector<std::size_t> dims;
    std::vector<CfAttribute> attributes;
};

struct CfFile {
    std::vector<CfDimension> dimensions;
    std::vector<CfStoredVariable> variables;
};

// The attribute `name` of `v`, or none.
[[nodiscard]] const CfAttribute* cf_attribute(const CfStoredVariable& v, std::string_view name);

// The roles of a cast's inputs, in the order of CF_INPUTS.
inline constexpr std::size_t CF_DEPTH = 0, CF_SALINITY = 1, CF_TEMPERATURE = 2;

// How a client lets its user name a variable, for the words that say how: pycnova-batch's option
// (--var salinity=NAME) or the Python keyword (variables={'salinity': NAME}).
enum class CfNaming { option, keyword };

// The variables a user named for depth, salinity and temperature; an empty name where none.
struct CfRequest {
    std::array<std::string, 3> names;
    CfNaming naming = CfNaming::option;
};

// How the stored values of a variable become numbers, as the NetCDF User Guide has it: a value
// equal to _FillValue (or the type's default fill without one) or to a missing_value, outside
// valid_min/valid_max/valid_range (or, without those, on the far side of a _FillValue: above a
// positive one, below a negative one), or NaN is missing; any other is the stored value times
// scale_factor plus add_offset, each widened to double, negated for a height. A signed type with
// _Unsigned "true" is read as unsigned: 2^bits is added to a negative value before every test.
// Every test is on the stored value.
struct CfDecoding {
    double wrap = 0.0;  // 2^bits for a signed type read as unsigned, else 0
    bool scaled = false, offset = false;
    double scale = 1.0, add = 0.0;
    std::vector<double> missing;                               // stored values that mark a missing value
    double lowest = -std::numeric_limits<double>::infinity();  // the valid stored values, inclusive
    double highest = std::numeric_limits<double>::infinity();
    bool negate = false;  // a height given for depth
};

// The number a stored value `x` (read as a double) stands for, NaN where it is missing.
[[nodiscard]] inline double cf_decoded(const CfDecoding& d, double x) {
    if (d.wrap > 0.0 && x < 0.0) x += d.wrap;
    bool missing = std::isnan(x) || x < d.lowest || x > d.highest;
    for (const double m : d.missing) missing = missing || x == m;
    if (missing) return std::numeric_limits<double>::quiet_NaN();
    // 1. the stored value times the scale factor; 2. plus the offset; 3. a height made a depth.
    if (d.scaled) x = x * d.scale;
    if (d.offset) x = x + d.add;
    if (d.negate) x = 0.0 - x;
    return x;
}

// The index of the first of `values` whose bits cf_decoded changes: values.size() where it
// changes none, and the stored values are the numbers as they are.
[[nodiscard]] std::size_t cf_first_decoded_change(const CfDecoding& d, std::span<const double> values);

// The decoding of `v` (of role `role`, for the words of a refusal), or the refusal of a packing
// attribute of the wrong type or shape: each a number, valid_range two, missing_value one or more.
struct CfDecodingResult {
    CfDecoding decoding;
    Error error;  // CF_REFUSED, its words the detail; none where the attributes decode
};
[[nodiscard]] CfDecodingResult cf_decoding(const CfStoredVariable& v, std::string_view role);

// The variables of a cast's inputs and how their values become numbers, or why none are: an
// error CF_NO_VARIABLE (no variable for a role: a name not found, or no candidate) or CF_REFUSED
// (the file's variables do not fit together), the refusal's words its detail.
struct CfChoice {
    Error error;                          // none where chosen
    std::array<std::size_t, 3> inputs{};  // depth, salinity, temperature: places in CfFile::variables
    std::array<CfDecoding, 3> decodings;
    // Whether the depth's direction is settled by its attributes (positive, or a height's standard
    // name); where it is not, values all at or below 0 are ambiguous (cf_depth_sign).
    bool direction_given = false;
    // Pascals per unit of the vertical coordinate where it is a sea pressure (its units are one of
    // pascals_per's), whose levels' depths cf_pressure_depth gives; 0 where it is a depth.
    double pascals = 0.0;
    // Whether each input is along its own sample dimension with its own row size over the same casts.
    bool rows_by_variable = false;
};

// The row size that counts the levels of the 1-D variable at `place` (one whose sample_dimension
// names the variable's dimension), or none.
[[nodiscard]] std::optional<std::size_t> cf_row_size(const CfFile& file, std::size_t place);

// The refusal of a ragged array's row sizes, where a cast's are not whole: its row size `own` of
// the variable `name` (one row size per variable) counts more levels than `length`, its depth's of
// `depth_rows` ("the cast at casts 1: row size Salinity_row_size counts 3 levels where z_row_size
// counts 2"), or a negative count (`length` ignored); empty where they are. `cast` names the cast.
[[nodiscard]] std::string cf_row_size_text(std::string_view cast, std::string_view name, long long own,
                                           std::string_view depth_rows, std::size_t length);
// The refusal of row sizes `rows` that together count more levels than the variable `name` holds.
[[nodiscard]] std::string cf_rows_beyond_text(std::string_view rows, std::string_view name);

// The quality flags of the variable at `place` in the scheme FlagScheme::wod: NAME_WODflag over the
// same dimensions, or none.
[[nodiscard]] std::optional<std::size_t> cf_wod_flag(const CfFile& file, std::size_t place);

// The flags of each cast's whole profile of the variable at `place` in the same scheme:
// NAME_WODprofileflag over the casts of its row size, or none.
[[nodiscard]] std::optional<std::size_t> cf_wod_profile_flag(const CfFile& file, std::size_t place);

// Chooses the inputs: each the variable `request` names, else the one with the input's standard
// name (practical salinity before any other salinity; for depth also the one vertical axis with a
// positive attribute), else the one called by the input's name or its short name (z, s, t).
// Where no variable is a depth so, the vertical coordinate is the one sea pressure of
// CF_PRESSURE_STANDARD_NAMES, else the first called by a name of CF_PRESSURE_NAMES. Salinity and
// temperature over the same dimensions, the vertical coordinate over one of theirs or all of them,
// in metres (or without units: a depth) or in a unit of pressure (pascals_per: a pressure, which a
// pressure's standard name needs); no variable in two roles.
[[nodiscard]] CfChoice cf_choose_inputs(const CfFile& file, const CfRequest& request);

// The adjusted values and quality flags of a choice's inputs, where the file gives them as a
// profiling float's does: for an input X, X_ADJUSTED (its values after the delayed-mode or
// real-time adjustment) and the flags X_QC and X_ADJUSTED_QC (characters, or numbers as in-situ
// archives store them), each over X's dimensions, else the first of X's ancillary_variables with
// flag_values and flag_meanings;
// and DATA_MODE, one character per cast over one of the data's dimensions, which says whether a
// cast's adjusted values are used (cf_adjusted_mode). Without DATA_MODE no adjusted values are.
struct CfQuality {
    std::array<std::optional<std::size_t>, 3> adjusted, flags, adjusted_flags;  // places in CfFile::variables
    std::optional<std::size_t> data_mode;
    std::size_t cast_axis = 0;  // the place of DATA_MODE's dimension among the data's
    // The flags of X_QC accepted by their meanings (flag_values with flag_meanings), empty where
    // the flag variable gives none: a profiling float's characters, 1 and 2 accepted.
    std::array<std::vector<double>, 3> accepted;
    [[nodiscard]] bool any() const {
        for (std::size_t role = 0; role < 3; ++role)
            if (adjusted[role] || flags[role] || adjusted_flags[role]) return true;
        return false;
    }
};
[[nodiscard]] CfQuality cf_quality(const CfFile& file, const CfChoice& choice);

// The name of an input's adjusted values, of its flags, and of the cast's data mode.
inline constexpr std::string_view CF_ADJUSTED_SUFFIX = "_ADJUSTED", CF_FLAG_SUFFIX = "_QC";
inline constexpr std::string_view CF_DATA_MODE = "DATA_MODE";

// Whether a cast of data mode `mode` takes its adjusted values: "A" (adjusted in real time) and "D"
// (delayed mode) do, "R" (raw) and any other do not.
[[nodiscard]] inline bool cf_adjusted_mode(char mode) { return mode == 'A' || mode == 'D'; }

// The flag a stored flag character stands for: its digit ("1" is 1), NaN for any other (the blank
// of a level without a flag, a fill).
[[nodiscard]] inline double cf_flag_of_character(char c) {
    return c >= '0' && c <= '9' ? static_cast<double>(c - '0') : std::numeric_limits<double>::quiet_NaN();
}

// How a choice's cast's levels lie in the file.
struct CfLayout {
    enum class Kind {
        grid,    // salinity and temperature over the depth dimension and any others
        ragged,  // profiles one after another along a sample dimension (a contiguous ragged array)
        // casts one after another, each input along its own sample dimension with its own row size;
        // a cast's values of an input are those of its first levels of depth, none where its row
        // size is 0
        ragged_by_variable,
    };
    Kind kind = Kind::grid;
    Error error;                     // CF_REFUSED with its words as the detail; none where the layout is read
    std::vector<std::size_t> shape;  // of salinity and temperature; ragged by variable: of depth
    std::size_t depth_axis = 0;      // grid: the axis of the levels in `shape`
    bool z_full = false;             // grid: depth over the data's own dimensions, else over its levels only
    std::size_t row_size = 0;        // ragged: the variable counting each profile's levels
    std::size_t profiles = 0;        // ragged: the length of the row size's dimension
    // ragged by variable: each input's row size, and its quality flags (cf_wod_flag) where it has them
    std::array<std::size_t, 3> row_sizes{};
    std::array<std::optional<std::size_t>, 3> flags;
    std::array<std::optional<std::size_t>, 3>
        profile_flags;  // and of each cast's profile (cf_wod_profile_flag)
    // grid: the axes of latitude and longitude in `shape`, where coordinate variables mark them
    std::optional<std::size_t> lat_axis, lon_axis;
    std::string not_geographic;  // grid: why an axis that looks horizontal is no latitude or longitude
};
[[nodiscard]] CfLayout cf_layout(const CfFile& file, const CfChoice& choice);

// The positions of the casts of a grid of casts over two dimensions, the casts' and the levels'
// (a profiling float's N_PROF x N_LEVELS): latitude and longitude by their standard names
// (CF_POSITIONS) over the casts' dimension alone, each a number; and a float's flag of each cast's
// position, POSITION_QC (characters of reference table 2, a flag per cast), where it is over the
// same. None where the data is not so laid out or either position is missing.
struct CfCastPositions {
    std::size_t cast_axis = 0;     // the casts' axis among the data's two
    std::size_t lat = 0, lon = 0;  // places in CfFile::variables
    std::optional<std::size_t> flags;
};
inline constexpr std::string_view CF_POSITION_FLAGS = "POSITION_QC";
[[nodiscard]] std::optional<CfCastPositions> cf_cast_positions(const CfFile& file, const CfChoice& choice,
                                                               const CfLayout& layout);

// What a coordinate variable says of itself as a grid's horizontal axis: latitude or longitude (by
// the standard name, the axis letter or the units of CF_POSITION_AXES), projected (a projection's
// standard name, or an axis letter with units other than degrees), or none of these.
enum class CfAxisKind { none, latitude, longitude, projected };
[[nodiscard]] CfAxisKind cf_axis_kind(const CfStoredVariable& v);
// The words that say why `v`, of kind projected, is no latitude or longitude ("y is
// projection_y_coordinate in km").
[[nodiscard]] std::string cf_projected_text(const CfStoredVariable& v);

// Whether a depth `z` [m] is above the shallowest depth the range rule takes (DEPTH_LOWEST,
// quality.hpp: a sensor at the surface may read a little above it), and so missing.
[[nodiscard]] inline bool cf_above_surface(double z) { return z < DEPTH_LOWEST; }

// Whether the vertical value `x` as decoded is above the surface: a depth (`pascals` 0) by
// cf_above_surface, a pressure of `pascals` Pa per unit below PRESSURE_LOWEST dbar.
[[nodiscard]] bool cf_vertical_above_surface(double x, double pascals);

// The depth [m] of a level whose vertical value as decoded is a pressure `x` of `pascals` Pa per
// unit, with salinity s and temperature t: depth_from_pressure of x times pascals. NaN where any is.
[[nodiscard]] double cf_pressure_depth(double x, double pascals, double s, double t);

// The words that count such depths: "2 levels shallower than -5 m taken as missing".
[[nodiscard]] std::string cf_above_surface_text(std::uint64_t count);

// The refusal of a depth whose direction its attributes do not settle (CfChoice::direction_given
// false) when its valid values (NaN for missing) are all at or below 0 and some below: CF_DIRECTION,
// its words the detail; none otherwise. `name` is the depth variable's.
[[nodiscard]] Error cf_depth_sign(std::string_view name, bool any_below, bool any_above);

// The order of a cast's depths (NaN for missing, skipped): increasing, decreasing (to be taken in
// reverse), or neither, at `level` against the valid level `before` it.
struct VerticalOrder {
    enum class Kind { increasing, decreasing, unordered, repeated };
    Kind kind = Kind::increasing;
    std::size_t level = 0, before = 0;
};
[[nodiscard]] VerticalOrder vertical_order(std::span<const double> z);

// The words of an order that is neither: "depth z is not monotonic: 10 m at level 2 after 50 m at
// level 1", "depth z repeats 50 m at levels 1 and 2"; levels counted from 0, as the file's indices.
// Where `z` holds pressures of `pascals` Pa per unit (not 0), "pressure PRES repeats 50 dbar at ...",
// in decibars.
[[nodiscard]] std::string vertical_order_text(const VerticalOrder& order, std::string_view name,
                                              std::span<const double> z, double pascals = 0.0);

// An order that is neither as an error: CF_UNORDERED or CF_REPEATED, at the level (from 1) of
// `order`, its words (vertical_order_text, of pressures where `pascals` is not 0) the detail, after
// `cast` and ": " where `cast` names the cast ("the cast at profile 1"). None for an order that
// increases or decreases.
[[nodiscard]] Error vertical_order_error(const VerticalOrder& order, std::string_view name,
                                         std::span<const double> z, std::string_view cast = {},
                                         double pascals = 0.0);

}  // namespace pycnova

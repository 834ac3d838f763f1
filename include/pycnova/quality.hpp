// The rules by which a measured value is missing though present: its quality flag, and the global
// range of the ocean's salinity, temperature and vertical coordinate.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pycnova {

// The global range test of real-time profile data: a value outside it is no measurement of the
// ocean (a spike, a sensor out of the water, an instrument's span limit such as a salinity of 1999).
inline constexpr double SALINITY_LOWEST = 2.0;       // practical salinity
inline constexpr double SALINITY_HIGHEST = 41.0;     // practical salinity
inline constexpr double TEMPERATURE_LOWEST = -2.5;   // [deg C]
inline constexpr double TEMPERATURE_HIGHEST = 40.0;  // [deg C]
// A sensor at the surface reads a little above it: a pressure down to -5 dbar, or a depth down to
// -5 m (5 m above the surface), is kept.
inline constexpr double PRESSURE_LOWEST = -5.0;  // [dbar]
inline constexpr double DEPTH_LOWEST = -5.0;     // [m, positive downward]

// Whether a present value lies in the range; NaN is not in it.
[[nodiscard]] bool salinity_in_range(double s);
[[nodiscard]] bool temperature_in_range(double t);
[[nodiscard]] bool depth_in_range(double z);
[[nodiscard]] bool pressure_in_range(double dbar);

// The index of the first present value outside the range of salinity (or of temperature):
// values.size() where every value is in it or missing, and the rule changes nothing.
[[nodiscard]] std::size_t first_salinity_out_of_range(std::span<const double> s);
[[nodiscard]] std::size_t first_temperature_out_of_range(std::span<const double> t);

// The range rule over one cast, in place: each present depth, salinity or temperature outside its
// range becomes NaN, a missing value as a fill value or a bad flag is. Returns the number of levels
// whose three values were all present before and are not after.
std::size_t apply_range_rule(std::span<double> z, std::span<double> s, std::span<double> t);

// ---- Quality flags ------------------------------------------------------------------------------
// A value whose flag is not accepted is missing. Each archive numbers its flags its own way; the
// flags accepted by default are the good ones of each scheme.
enum class FlagScheme {
    argo,     // the *_QC characters of reference table 2: "1" good, "2" probably good
    wod,      // *_WODflag: 0 accepted
    qartod,   // IOOS glider and QARTOD *_qc: 1 pass
    cnv,      // the .cnv `flag` column: 0 good
    meanings  // CF flag_values with flag_meanings: accepted by meaning (accepted_by_meaning)
};

// The flags of `scheme` accepted by default (none for `meanings`, which a file's meanings decide).
[[nodiscard]] std::vector<double> default_accepted_flags(FlagScheme scheme);

// The values of a CF flag variable's `flag_values` whose word in `flag_meanings` (blank-separated,
// in the same order) means good data: good, probably_good, pass, passed, accepted, and each of them
// with _data or _value after it, in any case. Empty when the two lists do not pair up.
[[nodiscard]] std::vector<double> accepted_by_meaning(std::span<const double> flag_values,
                                                      std::string_view flag_meanings);

// Whether `flag` is one of `accepted`. A missing flag (NaN) is accepted: no flag, no judgement.
[[nodiscard]] bool flag_accepted(double flag, std::span<const double> accepted);

// A list of flags as --qc and qc= give it, "1,2" or "0": numbers separated by commas. None when an
// item is not a number or the list is empty.
[[nodiscard]] std::optional<std::vector<double>> parse_flag_list(std::string_view list);

}  // namespace pycnova

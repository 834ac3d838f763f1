// The rules by which a measured value is missing though present: the global range of the ocean's
// salinity, temperature and vertical coordinate.
#pragma once

#include <cstddef>
#include <span>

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

// The range rule over one cast, in place: each present depth, salinity or temperature outside its
// range becomes NaN, a missing value as a fill value or a bad flag is. Returns the number of levels
// whose three values were all present before and are not after.
std::size_t apply_range_rule(std::span<double> z, std::span<double> s, std::span<double> t);

}  // namespace pycnova

// The vertical coordinate of a level: a depth as given, or the depth of a measured pressure.
#pragma once

#include <optional>
#include <string_view>

namespace pycnova {

// Pascals per decibar, the unit of pressure of the field and of every pressure option.
inline constexpr double PASCALS_PER_DECIBAR = 1e4;

// The depth [m, positive downward] of a level whose measured sea pressure is `pressure` [Pa], for
// water of practical salinity s and in-situ temperature t [deg C]: the depth z at which the
// program's own pressure of the level, (density(z, s, t) * GRAVITY) * z, equals the measured
// pressure. Found by the fixed-point iteration z = pressure / (density(z, s, t) * GRAVITY) from
// z = pressure / (1025 * GRAVITY), until a step gives back the depth it started from; where the
// iteration ends between two depths, the one whose pressure is nearer the measured one (the
// shallower on a tie). Every step is one rounding in the order written, so the depth is the same
// bits on every build. NaN where any input is NaN, or the iteration leaves the finite numbers.
[[nodiscard]] double depth_from_pressure(double pressure, double s, double t);

// The depth [m] of a level whose sea pressure is `dbar` [dbar], the unit of the pressure of a
// table's pressure column, of a cast file read by pressure and of Python's pressure arguments:
// depth_from_pressure of dbar times PASCALS_PER_DECIBAR.
[[nodiscard]] double depth_from_decibars(double dbar, double s, double t);

// The iterations depth_from_pressure takes at most; the step shrinks the error some 20 times or
// more at every depth of the ocean, so that it ends in well under half of them.
inline constexpr int DEPTH_ITERATIONS = 64;

// Pascals per unit of pressure `unit`, as UDUNITS and the field spell it: "dbar", "decibar",
// "decibars", "db" and "dbars" (1e4); "bar", "bars" (1e5); "Pa", "pascal", "pascals"; "hPa", "mbar",
// "millibar" (100); "kPa" (1e3); "MPa" (1e6); "psi" and "lbf/in2" (6894.757293168361). The prefixed
// SI symbols are matched as written ("MPa" is not "mPa"); the words in any case. None for any other
// unit.
[[nodiscard]] std::optional<double> pascals_per(std::string_view unit);

}  // namespace pycnova

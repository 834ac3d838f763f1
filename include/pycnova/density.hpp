// The equation of state of seawater, exactly as the program evaluates it.
#pragma once

namespace pycnova {

// Acceleration of gravity [m/s2]: the single-precision value of 9.806, 9.805999755859375.
inline constexpr double GRAVITY = double(9.806f);

// Every function of the library that takes a sample of seawater takes it in one order, the order of
// ProfileInput and of the Python package: depth z [m, positive downward], practical salinity s,
// in-situ temperature t [deg C].

// In-situ density minus 1000 [kg/m3] at depth z of water of salinity s and temperature t: the
// program's DENSITY, bit for bit.
[[nodiscard]] double density_anomaly(double z, double s, double t);

// In-situ density [kg/m3]: density_anomaly(z, s, t) + 1000, the profile's own step.
[[nodiscard]] double density(double z, double s, double t);

}  // namespace pycnova

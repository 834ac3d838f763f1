// The equation of state of seawater, exactly as the program evaluates it.
#pragma once

namespace pycnova {

// Acceleration of gravity [m/s2]: the single-precision value of 9.806, 9.805999755859375.
inline constexpr double GRAVITY = double(9.806f);

// In-situ density minus 1000 [kg/m3] from temperature t [deg C], practical salinity s and depth z
// [m, positive downward]: the program's DENSITY, bit for bit.
double density_anomaly(double t, double s, double z);

// In-situ density [kg/m3]: density_anomaly(t, s, z) + 1000, the profile's own step.
double density(double t, double s, double z);

}  // namespace pycnova

// The profile computation for any number of levels: density, pressure, reference density,
// specific-volume anomaly and geopotential anomaly relative to the last level.
#pragma once

#include <span>

namespace pycnova {

// The reference ocean whose density is subtracted at each level's depth.
struct ReferenceOcean {
    double temperature = 0.0;  // [deg C]
    double salinity = 35.0;    // practical salinity
};

struct ProfileInput {
    std::span<const double> z;  // depth, positive downward [m]
    std::span<const double> s;  // practical salinity
    std::span<const double> t;  // in-situ temperature [deg C]
};

// Caller-owned results, one element per level.
struct ProfileOutput {
    std::span<double> rho;    // in-situ density [kg/m3]
    std::span<double> pres;   // pressure of the level [Pa]
    std::span<double> rhoo;   // density of the reference ocean at the level's depth [kg/m3]
    std::span<double> delta;  // specific-volume anomaly [m3/kg]
    std::span<double> d;      // geopotential anomaly relative to the last level [m2/s2]
};

// Computes every level of `in` into `out`, in the program's order of operations: for 98 levels the
// program's values bit for bit. Returns false, and writes nothing, when there is no level or the
// spans differ in length.
bool compute_profile(const ProfileInput& in, const ProfileOutput& out, const ReferenceOcean& reference = {});

}  // namespace pycnova

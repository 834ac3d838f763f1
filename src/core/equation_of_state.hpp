// The equation of state of seawater.
#pragma once

#include <cfloat>
#include <cstddef>

#include "core/lanes.hpp"

// Every operation of the physics rounds to the type it is written in: no wider intermediate (x87)
// may carry a float or double step.
static_assert(FLT_EVAL_METHOD == 0, "float and double operations must round to their own type");

namespace pycnova::detail {

// In-situ density of seawater minus 1000 [kg/m3] from temperature T [deg C], salinity S (practical
// salinity) and depth Z [m, positive downward]. RHO is the accumulator of the sum and must be a
// variable distinct from the inputs. Kept a real frame of its own, so that tracebacks can name it.
// Its order T, S, Z is the routine's own; the public pycnova::density takes z, s, t.
void DENSITY(const double& T, const double& S, const double& Z, double& RHO);

// DENSITY of one water at many depths, in two parts: the terms of the water alone, made once, and
// those of the pressure in bar of each depth, held in single precision, the one way a depth enters
// it. density_at(density_water(T, S), density_pressure(Z)) is DENSITY(T, S, Z, RHO) bit for bit.
template <class V>
struct WaterSteps {
    V RHO;          // the one-atmosphere density minus 1000
    V CT, CT2, CS;  // the sound-speed term's products of temperature and salinity
};
[[nodiscard]] WaterSteps<double> density_water(double T, double S);
[[nodiscard]] float density_pressure(double Z);
[[nodiscard]] double density_at(const WaterSteps<double>& water, float P);

// Samples for DENSITY at many depths: RHO[i] from T[i], S[i] and Z[i], or with one_water from T[0],
// S[0] and Z[i] (the reference ocean at every depth). The outputs must not overlap the inputs.
struct DensitySamples {
    std::size_t n;
    const double* T;
    const double* S;
    const double* Z;
    bool one_water;
    double* RHO;
};

// DENSITY of every sample, computed in the lanes of `set` (which the processor must run): bit for
// bit DENSITY's result in each.
void density_lanes(LaneSet set, const DensitySamples& samples);

}  // namespace pycnova::detail

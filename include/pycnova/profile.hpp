// The profile computation for any number of levels: density, pressure, reference density,
// specific-volume anomaly and geopotential anomaly relative to the last level, or with missing
// levels and relative to a level of a chosen depth.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "pycnova/error.hpp"

namespace pycnova {

// The reference ocean whose density is subtracted at each level's depth: salinity, then temperature,
// in the order of a sample everywhere in the library (name them: {.salinity = 34.8, .temperature = 2}).
struct ReferenceOcean {
    double salinity = 35.0;    // practical salinity
    double temperature = 0.0;  // [deg C]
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
// program's values bit for bit. Returns catalogue::EMPTY when there is no level and
// UNEQUAL_LENGTHS when the spans differ in length (pycnova/error.hpp), and then writes nothing. The
// results must not overlap the inputs.
[[nodiscard]] Error compute_profile(const ProfileInput& in, const ProfileOutput& out,
                                    const ReferenceOcean& reference = {});

// ---- Missing values and a chosen reference level ------------------------------------------------
// A level is valid when its depth, salinity and temperature are all present. With nan_is_missing, a
// NaN in any of the three marks the level missing; without it every level is valid and a NaN goes
// into the results as the program lets it (the anomaly of every level above it is NaN).
//
// At each valid level rho, pres, rhoo and delta are the program's values bit for bit; at an invalid
// level all five results are NaN. The reference level is the last valid level (the program's rule:
// the deepest of a cast in the usual order), or, given reference_depth, the first valid level in
// index order whose depth equals it exactly. The geopotential anomaly is 0 there and, at each valid
// level above it, the program's upward trapezoid over the valid levels alone: bit for bit
// compute_profile on the cast made of the valid levels from the first down to the reference. Levels
// after the reference have no anomaly (NaN).
//
// A reference between levels: where no valid level lies at reference_depth (or has the pressure
// reference_pressure), the reference is the point between the first two valid levels in index order
// whose depths (pressures) enclose it, a above and b below. Its pressure is a's and b's linearly
// interpolated in depth (or the reference pressure itself), its specific-volume anomaly a's and b's
// linearly interpolated in pressure, and the trapezoid's last segment runs from it up to a; b and the
// levels after it have no anomaly. A reference that is a level gives the bits above.
//
// With the defaults the results are compute_profile's bit for bit. (A name of its own, not an
// overload: a braced reference ocean, compute_profile(in, out, {34.8, 2.0}), stays unambiguous.)
struct ProfileOptions {
    bool nan_is_missing = false;               // a NaN depth, salinity or temperature marks a missing level
    std::optional<double> reference_depth;     // the depth of the reference level [m]; none: the last valid
    std::optional<double> reference_pressure;  // or its pressure [Pa], as the profile's pressure is
};

// Whether level `i` of `in` is valid under `options`.
[[nodiscard]] bool valid_level(const ProfileInput& in, std::size_t i, const ProfileOptions& options);

// The index of the reference level of `in` under `options` by the rule above, or NO_LEVEL when the
// cast has none (no valid level, or none at the reference depth or pressure: a reference between
// levels is no level).
inline constexpr std::size_t NO_LEVEL = static_cast<std::size_t>(-1);
[[nodiscard]] std::size_t reference_level(const ProfileInput& in, const ProfileOptions& options);

// The reference of `in` under `options` where it lies between two valid levels, a above and b below
// (the rule above): `above` is a, `z` the reference depth (for a reference pressure, a's and b's
// depths interpolated in pressure by the fraction of step 2 below), and `pres` and `delta` its
// pressure [Pa] and specific-volume anomaly [m3/kg] as compute_profile_with takes them. None where
// the reference is a level or the cast has none.
struct ReferencePoint {
    std::size_t above = NO_LEVEL;
    double z = 0.0, pres = 0.0, delta = 0.0;
};
[[nodiscard]] std::optional<ReferencePoint> reference_point(const ProfileInput& in,
                                                            const ProfileOptions& options,
                                                            const ReferenceOcean& reference = {});

// Every valid level computed, the anomaly relative to the reference level; or, as an error
// (pycnova/error.hpp), WITHOUT_REFERENCE when no valid level is at the reference depth (rho to delta
// computed, d all NaN), EMPTY when there is no valid level or no level at all (every result NaN),
// UNEQUAL_LENGTHS when the spans differ in length (nothing written).
[[nodiscard]] Error compute_profile_with(const ProfileInput& in, const ProfileOutput& out,
                                         const ProfileOptions& options, const ReferenceOcean& reference = {});

// ---- Many casts at once ---------------------------------------------------------------------------
// Casts of one number of levels, row-major: level i of cast k at index k * levels + i of s and t
// (and of every result). The depths are either each cast's own, laid out alike, or one grid of
// `levels` depths that every cast shares (as the columns of a gridded field share theirs); the
// reference ocean's density is then computed once per depth of the grid, and once for casts at
// depths that repeat those of the cast before them, bit for bit. The results must not overlap the
// inputs.
struct CastsInput {
    std::size_t levels = 0;
    std::span<const double> z;  // casts * levels depths, or one grid of levels [m]
    std::span<const double> s;  // casts * levels
    std::span<const double> t;  // casts * levels [deg C]
};

struct CastsOutput {
    std::span<double> rho, pres, rhoo, delta, d;  // casts * levels each, as ProfileOutput
};

// Every cast as compute_profile computes it, bit for bit. Returns EMPTY when levels is 0 and
// UNEQUAL_LENGTHS when the spans do not hold whole casts of one count, and then writes nothing.
[[nodiscard]] Error compute_profiles(const CastsInput& in, const CastsOutput& out,
                                     const ReferenceOcean& reference = {});

// Every cast as compute_profile_with computes it, bit for bit, with what it returns for each cast as
// a catalogue number in outcomes (one per cast): 0 when computed, else WITHOUT_REFERENCE or EMPTY.
// Returns, and writes nothing, as compute_profiles does, or UNEQUAL_LENGTHS when outcomes has
// another length.
[[nodiscard]] Error compute_profiles_with(const CastsInput& in, const CastsOutput& out,
                                          const ProfileOptions& options, std::span<int> outcomes,
                                          const ReferenceOcean& reference = {});

}  // namespace pycnova

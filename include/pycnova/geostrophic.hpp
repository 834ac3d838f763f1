// Geostrophic velocity between stations by the dynamic method: the difference of two casts'
// geopotential anomalies over the Coriolis parameter and the distance between them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pycnova/error.hpp"
#include "pycnova/profile.hpp"

namespace pycnova {

// ---- Constants of the geostrophic computation --------------------------------------------------
// Each is the double nearest to the decimal written (not a single-precision value: none of them
// belongs to the equation of state).
inline constexpr double EARTH_ROTATION = 7.292115e-5;               // Earth's rate of rotation [rad/s]
inline constexpr double EARTH_RADIUS = 6371000.0;                   // radius of the sphere [m]
inline constexpr double RADIANS_PER_DEGREE = 0.017453292519943295;  // pi/180 [rad/deg]
inline constexpr double HALF_PI = 1.5707963267948966;               // pi/2 [rad]
inline constexpr double LONGITUDE_LIMIT = 360.0;                    // largest |longitude| accepted [deg]

// ---- Formulas, each operation rounded to double in the order written ----------------------------
// Angles are in degrees; sin and cos of an angle in degrees are the library's own polynomials
// (sphere.cpp), so that the bits do not depend on the platform's maths library.
//   Coriolis parameter   f = (2 EARTH_ROTATION) sin(lat_mid),  lat_mid = (lat1 + lat2) 0.5
//   distance (sphere)    dlat = lat2 - lat1,  dlon = remainder(lon2 - lon1, 360)
//                        h = sin(dlat 0.5)^2 + (cos lat1 cos lat2) sin(dlon 0.5)^2, at most 1
//                        L = (2 EARTH_RADIUS) asin(sqrt h)         (haversine, great circle)
//   mid-position         lat_mid as above, lon_mid = remainder(lon1 + dlon 0.5, 360)
//   velocity             v = (D2 - D1) / (f L)
// D1, D2 are the geopotential anomalies [m2/s2] of the first and the second cast at a shared depth,
// each relative to the deepest shared depth (compute_profile over the cast's own levels from its
// first down to that depth, so levels that only one cast has are part of its integral).
// Sign: v is the component along k x s, where s points from the first station to the second and k
// up: positive to the left of the path from the first station to the second, in both hemispheres
// (f carries its sign). In the north a higher anomaly at the second station gives a positive v.

// A position on the sphere: latitude from -90 to 90 [deg N], longitude from -360 to 360 [deg E].
struct Position {
    double lat = 0.0;
    double lon = 0.0;
};

// One station of a section: where it is and its cast, levels from the surface downward with
// strictly increasing depths; and where the cast is referred to a point between two of its levels
// (reference_point), that point below its last level, the station's deepest depth. Its anomaly
// there is 0 and the last segment of the trapezoid runs from it up to the last level, as
// compute_profile_with has it, so that a pair referred to it gives the single cast's anomalies.
struct Station {
    Position position;
    ProfileInput cast;
    std::optional<ReferencePoint> bottom = std::nullopt;
};

// A cast as a station of a section under `options` (with nan_is_missing, the valid levels): its
// valid levels from the first down to its reference level, or, where the reference lies between two
// levels (reference_point), down to the level above it, and that point as the station's bottom.
// False where the cast has no reference (no valid level, or none at or around the one given).
struct StationLevels {
    std::vector<double> z, s, t;
    std::optional<ReferencePoint> bottom;
};
[[nodiscard]] bool station_levels(const ProfileInput& in, const ProfileOptions& options, StationLevels& out);

// The most depths of a pair on a grid: a row each in a section's results, so that a step too small
// for the casts is refused (GRID_TOO_FINE) rather than writing without end (1,000,000 depths span
// 11 km every 11 mm).
inline constexpr std::size_t MAX_GRID_DEPTHS = 1000000;

// The velocity between two stations at each depth both casts hold (exactly equal depth values),
// from the shallowest shared depth down to the deepest, the reference, where v is 0.
struct PairVelocity {
    // What has no answer (pycnova/error.hpp): BAD_POSITION, BAD_CAST, SAME_POSITION, EQUATOR or
    // NO_COMMON_LEVEL; when there is one, everything below is empty or 0.
    Error error;
    Position mid;                  // mid-position of the pair [deg]
    double distance = 0.0;         // great-circle distance between the stations [m]
    double coriolis = 0.0;         // Coriolis parameter at the mid-latitude [1/s]
    std::vector<double> z;         // shared depths, the last one the reference [m]
    std::vector<double> d_first;   // geopotential anomaly of the first cast relative to it [m2/s2]
    std::vector<double> d_second;  // the same of the second cast [m2/s2]
    std::vector<double> v;         // geostrophic velocity relative to the reference [m/s]
};

// The geostrophic velocity between `first` and `second`, reference ocean as in compute_profile.
[[nodiscard]] PairVelocity geostrophic_velocity(const Station& first, const Station& second,
                                                const ReferenceOcean& reference = {});

// The velocity between `first` and `second` on a grid of depths, for casts that share no depth
// exactly (casts binned by pressure, each depth computed at its station's latitude):
//   grid        g_j = j step for j = 0, 1, ..., the depths from max(first depths) to min(last depths)
//   anomaly     each cast's geopotential anomaly relative to its own last level (compute_profile on
//               its own levels), at g by linear interpolation between the levels k, k+1 around it:
//               w = (g - z_k) / (z_{k+1} - z_k),  D(g) = D_k + w (D_{k+1} - D_k)  (D_k itself at g = z_k)
//   reference   the deepest grid depth g_r:  D1 = D_first(g) - D_first(g_r), D2 likewise
//   velocity    v = (D2 - D1) / (f L), as above
// A step that is not finite and positive is bad_cast; no grid depth both casts span, no_common_level;
// more than MAX_GRID_DEPTHS grid depths, GRID_TOO_FINE.
[[nodiscard]] PairVelocity geostrophic_velocity_on_grid(const Station& first, const Station& second,
                                                        double step, const ReferenceOcean& reference = {});

// Whether `depth` is one of the grid depths j step of geostrophic_velocity_on_grid, so that a pair
// of casts that both end there is referred to it.
[[nodiscard]] bool is_grid_depth(double depth, double step);

// A section: the velocity of each pair of adjacent stations, in the stations' order.
struct SectionVelocity {
    Error error;                      // the error of the first pair without an answer, or TOO_FEW_STATIONS
    std::size_t failed_pair = 0;      // which pair (from 0) when there is an error
    std::vector<PairVelocity> pairs;  // stations k and k+1; empty after an error
    std::vector<double> along;        // distance along the section to each pair's mid-position [m]
};

// The distance along a section, pair by pair, for a client that walks a section itself: next(L)
// is the distance to the mid-position of a pair L long, travelled + L 0.5, and then travels L.
struct SectionDistance {
    double travelled = 0.0;  // from the first station to the last one passed [m]
    double next(double distance);
};

// The velocities of a section of ordered stations, along[k] by SectionDistance from the first
// station on.
[[nodiscard]] SectionVelocity section_velocity(std::span<const Station> stations,
                                               const ReferenceOcean& reference = {});

// The great-circle distance [m] between two valid positions by the formula above.
[[nodiscard]] double great_circle_distance(const Position& a, const Position& b);

// The Coriolis parameter [1/s] at latitude `lat` [deg] by the formula above.
[[nodiscard]] double coriolis_parameter(double lat);

}  // namespace pycnova

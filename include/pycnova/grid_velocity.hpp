// Geostrophic velocity on a latitude x longitude grid: u eastward and v northward at one level from
// the horizontal gradient of the geopotential anomaly on the sphere, with the Earth's rotation,
// radius and Coriolis parameter of the section velocities (pycnova/geostrophic.hpp).
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "pycnova/error.hpp"

namespace pycnova {

// ---- Formulas, each operation rounded to double in the order written ----------------------------
// At grid point (i, j), latitude phi_i and longitude lambda_j in degrees, anomaly D [m2/s2]:
//   f      = coriolis_parameter(phi_i) = (2 EARTH_ROTATION) sin(phi_i)
//   north  dD = D(n, j) - D(s, j),   dy = EARTH_RADIUS ((phi_n - phi_s) RADIANS_PER_DEGREE)
//          u = -((dD / dy) / f)
//   east   dD = D(i, e) - D(i, w),   dx = (EARTH_RADIUS cos(phi_i)) ((lambda_e - lambda_w)
//   RADIANS_PER_DEGREE)
//          v = (dD / dx) / f
// where (s, n) are the rows before and after i and (w, e) the columns before and after j: a centred
// difference where both neighbours have an anomaly. Where only one neighbour has one (at an edge of
// the grid, or beside a missing value), the one-sided difference between the point and that
// neighbour; where neither has one, the component is missing. sin and cos are the library's own
// polynomials. Missing (NaN): both components where D is missing, within EQUATOR_BAND degrees of
// the equator (|phi| < EQUATOR_BAND, where f is too small for geostrophy), and on a row too narrow
// for its steps:
//   cos(phi_i) dlambda_min < dphi_i MIN_STEP_RATIO
// with dlambda_min the grid's smallest longitude step (the closing one too on a wrapped grid) and
// dphi_i the larger of the row's latitude steps to its neighbours: the row's zonal step is then less
// than a twentieth of its meridional one. Near the poles a zonal difference spans a few kilometres
// while the meridional one spans a whole grid step (111 km on a 1-degree grid, one-sided at the last
// row, across a field that does not continue over the pole), and v and u come from differences on
// scales so far apart that noise of the field gives speeds of metres a second. On a regular grid
// the rule leaves out |phi| above acos(MIN_STEP_RATIO dphi / dlambda), 87.1 degrees on a square
// grid; a pole itself (dx 0) always.
//
// A grid is global in longitude when its longitudes are evenly closed around the sphere: the step
// from the last column back to the first, lambda_0 + 360 - lambda_last, equals lambda_1 - lambda_0
// to within GLOBAL_TOLERANCE degrees. The first and last columns of a global grid are then each
// other's neighbours (with that step); elsewhere they are edges.
inline constexpr double EQUATOR_BAND = 2.0;       // [deg] no velocity where |latitude| is less
inline constexpr double GLOBAL_TOLERANCE = 1e-6;  // [deg]
inline constexpr double MIN_STEP_RATIO = 0.05;    // a row's least zonal step, as a part of its meridional one

// ---- u near the equator on the beta-plane (GridOptions::equator = Equator::beta) ----------------
// On the equator f vanishes and u = -(1/f) dD/dy tends to u = -(1/beta) d2D/dy2, beta = df/dy
// there. Within BETA_BAND degrees of the equator (|phi_i| < BETA_BAND) u is the blend of the two:
//   beta      = (2 EARTH_ROTATION) / EARTH_RADIUS
//   dy_s      = EARTH_RADIUS ((phi_i - phi_s) RADIANS_PER_DEGREE)
//   dy_n      = EARTH_RADIUS ((phi_n - phi_i) RADIANS_PER_DEGREE)
//   dy        = EARTH_RADIUS ((phi_n - phi_s) RADIANS_PER_DEGREE)
//   slope_s   = (D(i, j) - D(s, j)) / dy_s,   slope_n = (D(n, j) - D(i, j)) / dy_n
//   curvature = ((slope_n - slope_s) / dy) 2
//   u_beta    = -(curvature / beta)
//   c = cos(phi_i BETA_TAPER),  w = c c          (BETA_TAPER = 90 / BETA_BAND)
//   u = u_beta where w is 1 (on the equator), else (w u_beta) + ((1 - w) u_f)
// with u_f the f-plane u above, taken within EQUATOR_BAND too (for the blend only). u_beta needs
// the anomaly at both neighbours (s, n); u is missing where a term of nonzero weight is. The weight
// w falls from 1 on the equator to 0 at BETA_BAND with zero slope there, so u passes continuously
// into the f-plane's; it stays within 0.07 of the Gaussian weight exp(-(phi / 2.2)^2) of the
// published blend, which never reaches 0. v is the f-plane's in either mode, missing within
// EQUATOR_BAND, since D alone gives no meridional velocity on the equator.
inline constexpr double BETA_BAND = 4.0;                // [deg] u blended where |latitude| is less
inline constexpr double BETA_TAPER = 90.0 / BETA_BAND;  // degrees of the taper per degree latitude

// One level of a grid: the anomaly of point (i, j) is d[i * lon.size() + j]; NaN marks a point
// without one (land, or a column shallower than the level or the reference).
struct GridLevel {
    std::span<const double> lat;  // [deg N], from -90 to 90, strictly increasing or decreasing
    std::span<const double> lon;  // [deg E], strictly increasing, spanning less than 360 degrees
    std::span<const double> d;    // [m2/s2], lat.size() * lon.size()
};

// Caller-owned results, one element per point of the level, laid out as its d.
struct GridVelocity {
    std::span<double> u;  // eastward [m/s]
    std::span<double> v;  // northward [m/s]
};

// How u is had near the equator.
enum class Equator {
    f_plane,  // none within EQUATOR_BAND
    beta,     // the beta-plane blend within BETA_BAND
};

struct GridOptions {
    // Whether a grid global in longitude is wrapped. A caller that gives the grid in pieces, each
    // with the neighbours of its edges already added (a halo), turns it off.
    bool wrap_global = true;
    Equator equator = Equator::f_plane;
};

// The name of each way near the equator, as the batch program's --equator and the Python package's
// equator= take it: "f-plane" and "beta".
struct EquatorName {
    Equator equator;
    std::string_view name;
};
inline constexpr std::array<EquatorName, 2> EQUATOR_NAMES = {{
    {Equator::f_plane, "f-plane"},
    {Equator::beta, "beta"},
}};

// The way named `name`, or none.
[[nodiscard]] std::optional<Equator> equator_named(std::string_view name);

// Whether the longitudes close evenly around the sphere, by the rule above.
[[nodiscard]] bool is_global(std::span<const double> lon);

// The velocity of one level by the formulas above. Writes nothing and returns the error when the
// grid is not one: catalogue::BAD_SIZES, BAD_LATITUDE or BAD_LONGITUDE (pycnova/error.hpp).
[[nodiscard]] Error grid_velocity(const GridLevel& level, const GridVelocity& out,
                                  const GridOptions& options = {});

}  // namespace pycnova

// Geostrophic velocity on a grid: the differences of the anomaly between neighbouring points over
// their distance on the sphere and the Coriolis parameter, and near the equator on request the
// beta-plane's curvature of it, as the steps in grid_velocity.hpp.
#include "pycnova/grid_velocity.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

#include "core/sphere.hpp"
#include "pycnova/geostrophic.hpp"

namespace pycnova {
namespace {

// Velocities come out point by point from a field stored row by row, one row per latitude. The
// sizes and axes are checked first, and an error returns before any output is written, so the main
// loop can index freely. Each point then takes u from the rows beside it and v from the columns
// beside it, independently, so one may be missing while the other is not. NaN marks a missing
// value in both input and output.
constexpr double MISSING = std::numeric_limits<double>::quiet_NaN();
// Stands for a neighbour beyond the edge of the grid; it must be tested before it is used as an
// index.
constexpr std::size_t NONE = static_cast<std::size_t>(-1);

// A row of the grid: its index, the rows before and after it (NONE at an edge), its Coriolis parameter.
struct Row {
    std::size_t i, south, north;
    double f;
};

// The catalogue number of what makes `level` and `out` no grid, 0 for none.
int check(const GridLevel& level, const GridVelocity& out) {
    const std::size_t rows = level.lat.size(), columns = level.lon.size();
    if (rows == 0 || columns == 0) return catalogue::BAD_SIZES;
    const std::size_t n = rows * columns;
    if (n / columns != rows || level.d.size() != n || out.u.size() != n || out.v.size() != n)
        return catalogue::BAD_SIZES;
    for (std::size_t i = 0; i < rows; ++i) {
        const double lat = level.lat[i];
        if (!std::isfinite(lat) || std::fabs(lat) > 90.0) return catalogue::BAD_LATITUDE;
        if (i >= 2 && (level.lat[i] > level.lat[i - 1]) != (level.lat[1] > level.lat[0]))
            return catalogue::BAD_LATITUDE;
        if (i >= 1 && level.lat[i] == level.lat[i - 1]) return catalogue::BAD_LATITUDE;
    }
    for (std::size_t j = 0; j < columns; ++j) {
        if (!std::isfinite(level.lon[j])) return catalogue::BAD_LONGITUDE;
        if (j >= 1 && !(level.lon[j] > level.lon[j - 1])) return catalogue::BAD_LONGITUDE;
    }
    if (!(level.lon[columns - 1] - level.lon[0] < 360.0)) return catalogue::BAD_LONGITUDE;
    return 0;
}

// Whether row i is too narrow for its steps, by the rule in grid_velocity.hpp: the zonal step
// cos(phi) lon_step [deg] less than MIN_STEP_RATIO of the larger latitude step to a neighbour row.
bool too_narrow(std::span<const double> lat, std::size_t i, double lon_step) {
    double lat_step = 0.0;
    if (i > 0) lat_step = std::fabs(lat[i] - lat[i - 1]);
    if (i + 1 < lat.size()) lat_step = std::fmax(lat_step, std::fabs(lat[i + 1] - lat[i]));
    const double zonal = cos_degrees(lat[i]) * lon_step;
    const double meridional = lat_step * MIN_STEP_RATIO;
    return zonal < meridional;
}

}  // namespace

std::optional<Equator> equator_named(std::string_view name) {
    for (const EquatorName& e : EQUATOR_NAMES)
        if (e.name == name) return e.equator;
    return std::nullopt;
}

// Compares the gap over the seam with the first step only. For 0, 90, 180, 270 the gap is 360 -
// 270 = 90, equal to the step, so the grid closes.
bool is_global(std::span<const double> lon) {
    if (lon.size() < 2) return false;
    const double step = lon[1] - lon[0];
    const double closing = (lon[0] + 360.0) - lon[lon.size() - 1];
    return closing > 0.0 && std::fabs(closing - step) <= GLOBAL_TOLERANCE;
}

Error grid_velocity(const GridLevel& level, const GridVelocity& out, const GridOptions& options) {
    if (const int number = check(level, out)) return error_of(number);
    const std::size_t rows = level.lat.size(), columns = level.lon.size();
    const bool wrap = options.wrap_global && columns >= 3 && is_global(level.lon);
    const bool beta_plane = options.equator == Equator::beta;
    const auto at = [&](std::size_t i, std::size_t j) { return level.d[(i * columns) + j]; };
    const auto present = [&](std::size_t i, std::size_t j) {
        return i != NONE && j != NONE && !std::isnan(at(i, j));
    };
    // u of the f-plane at (row.i, j) from the rows before and after; missing without them.
    const auto f_plane_u = [&](const Row& row, std::size_t j) {
        const bool s = present(row.south, j), n = present(row.north, j);
        if (!s && !n) return MISSING;
        const std::size_t a = s ? row.south : row.i, b = n ? row.north : row.i;
        const double dd = at(b, j) - at(a, j);
        const double dphi = (level.lat[b] - level.lat[a]) * RADIANS_PER_DEGREE;
        const double dy = EARTH_RADIUS * dphi;
        const double gradient = dd / dy;
        return -(gradient / row.f);
    };
    // u of the beta-plane at (row.i, j) from the curvature of D over the rows before and after.
    const auto beta_plane_u = [&](const Row& row, std::size_t j) {
        if (!present(row.south, j) || !present(row.north, j)) return MISSING;
        const std::size_t i = row.i, south = row.south, north = row.north;
        const double beta = (2.0 * EARTH_ROTATION) / EARTH_RADIUS;
        const double dy_s = EARTH_RADIUS * ((level.lat[i] - level.lat[south]) * RADIANS_PER_DEGREE);
        const double dy_n = EARTH_RADIUS * ((level.lat[north] - level.lat[i]) * RADIANS_PER_DEGREE);
        const double dy = EARTH_RADIUS * ((level.lat[north] - level.lat[south]) * RADIANS_PER_DEGREE);
        const double slope_s = (at(i, j) - at(south, j)) / dy_s;
        const double slope_n = (at(north, j) - at(i, j)) / dy_n;
        const double curvature = ((slope_n - slope_s) / dy) * 2.0;
        return -(curvature / beta);
    };

    // The grid's smallest longitude step [deg], for the rule of a row too narrow.
    double lon_step = wrap ? (level.lon[0] + 360.0) - level.lon[columns - 1] : 360.0;
    for (std::size_t j = 1; j < columns; ++j) lon_step = std::fmin(lon_step, level.lon[j] - level.lon[j - 1]);
    for (std::size_t i = 0; i < rows; ++i) {
        const double lat = level.lat[i];
        const bool pole = std::fabs(lat) == 90.0;
        const bool no_velocity = std::fabs(lat) < EQUATOR_BAND || pole || too_narrow(level.lat, i, lon_step);
        const bool blended = beta_plane && std::fabs(lat) < BETA_BAND && !pole;
        const double f = coriolis_parameter(lat);
        const double r_cos = EARTH_RADIUS * cos_degrees(lat);
        const Row row{i, i > 0 ? i - 1 : NONE, i + 1 < rows ? i + 1 : NONE, f};
        double w = 0.0;  // the beta-plane's weight in the blend
        if (blended) {
            const double c = cos_degrees(lat * BETA_TAPER);
            w = c * c;
        }
        for (std::size_t j = 0; j < columns; ++j) {
            const std::size_t k = (i * columns) + j;
            out.u[k] = MISSING;
            out.v[k] = MISSING;
            if (std::isnan(at(i, j))) continue;
            if (blended) {
                const double u_beta = beta_plane_u(row, j);
                if (w == 1.0) {
                    out.u[k] = u_beta;
                } else {
                    const double u_f = f_plane_u(row, j);
                    const double beta_part = w * u_beta;
                    const double f_part = (1.0 - w) * u_f;
                    out.u[k] = beta_part + f_part;
                }
            }
            if (no_velocity) continue;
            if (!blended) out.u[k] = f_plane_u(row, j);

            // v from the columns before and after, across the seam of a global grid.
            {
                std::size_t west = j > 0 ? j - 1 : NONE, east = j + 1 < columns ? j + 1 : NONE;
                if (wrap && west == NONE) west = columns - 1;
                if (wrap && east == NONE) east = 0;
                const bool w_present = present(i, west), e_present = present(i, east);
                if (w_present || e_present) {
                    const std::size_t a = w_present ? west : j, b = e_present ? east : j;
                    // Longitudes across the seam are taken one turn further round.
                    const double lon_a = (w_present && west > j) ? level.lon[a] - 360.0 : level.lon[a];
                    const double lon_b = (e_present && east < j) ? level.lon[b] + 360.0 : level.lon[b];
                    const double dd = at(i, b) - at(i, a);
                    const double dlambda = (lon_b - lon_a) * RADIANS_PER_DEGREE;
                    const double dx = r_cos * dlambda;
                    const double gradient = dd / dx;
                    out.v[k] = gradient / f;
                }
            }
        }
    }
    return {};
}

}  // namespace pycnova

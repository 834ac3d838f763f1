// Geostrophic velocity between stations: shared depths, each cast's anomaly relative to the
// deepest of them, and the difference over f L, as the steps in geostrophic.hpp.
#include "pycnova/geostrophic.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/geopotential.hpp"
#include "core/sphere.hpp"

namespace pycnova {
namespace {

// Whether a position is one the formulas accept.
bool valid_position(const Position& p) {
    return std::isfinite(p.lat) && std::isfinite(p.lon) && std::fabs(p.lat) <= 90.0 &&
           std::fabs(p.lon) <= LONGITUDE_LIMIT;
}

// Whether a station's cast has levels, equal columns and strictly increasing finite depths, its
// point of reference below them.
bool valid_cast(const Station& station) {
    const ProfileInput& c = station.cast;
    if (c.z.empty() || c.s.size() != c.z.size() || c.t.size() != c.z.size()) return false;
    for (std::size_t i = 0; i < c.z.size(); ++i) {
        if (!std::isfinite(c.z[i]) || (i > 0 && !(c.z[i] > c.z[i - 1]))) return false;
    }
    const std::optional<ReferencePoint>& p = station.bottom;
    return !p ||
           (std::isfinite(p->z) && p->z > c.z.back() && std::isfinite(p->pres) && std::isfinite(p->delta));
}

// The depths of a station: its levels', then its point of reference's.
std::vector<double> depths_of(const Station& station) {
    std::vector<double> z(station.cast.z.begin(), station.cast.z.end());
    if (station.bottom) z.push_back(station.bottom->z);
    return z;
}

// The signed difference of longitude from a to b, taken the short way round [deg].
double longitude_difference(const Position& a, const Position& b) {
    return std::remainder(b.lon - a.lon, 360.0);
}

// Index pairs (into the first cast, into the second) of the depths both hold, shallowest first.
struct Shared {
    std::vector<std::size_t> first, second;
};

// The shared depths of two casts with increasing depths, by a merge of the two.
Shared shared_levels(std::span<const double> a, std::span<const double> b) {
    Shared out;
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i] < b[j]) {
            ++i;
        } else if (b[j] < a[i]) {
            ++j;
        } else {
            out.first.push_back(i++);
            out.second.push_back(j++);
        }
    }
    return out;
}

// Geopotential anomaly of a station's depths 0..last (depths_of) relative to depth `last` [m2/s2]:
// of its levels by compute_profile, or down to its point of reference from 0 there.
std::vector<double> anomaly_down_to(const Station& station, std::size_t last,
                                    const ReferenceOcean& reference) {
    const ProfileInput& c = station.cast;
    const bool to_point = station.bottom && last == c.z.size();
    const std::size_t n = to_point ? last : last + 1;
    std::vector<double> rho(n), pres(n), rhoo(n), delta(n), d(n);
    const ProfileInput part{c.z.first(n), c.s.first(n), c.t.first(n)};
    // At least one level, and every span of that length: the computation cannot refuse them.
    (void)compute_profile(part, ProfileOutput{rho, pres, rhoo, delta, d}, reference);
    if (!to_point) return d;
    // The trapezoid from the point's 0 up to the last level, then upward over the levels.
    const ReferencePoint& p = *station.bottom;
    d.push_back(0.0);
    d[n - 1] = detail::trapezoid_step(0.0, p.delta, delta[n - 1], p.pres, pres[n - 1]);
    for (std::size_t i = n - 1; i-- > 0;)
        d[i] = detail::trapezoid_step(d[i + 1], delta[i + 1], delta[i], pres[i + 1], pres[i]);
    return d;
}

}  // namespace

double coriolis_parameter(double lat) {
    const double two_omega = 2.0 * EARTH_ROTATION;
    return two_omega * sin_degrees(lat);
}

double great_circle_distance(const Position& a, const Position& b) {
    const double dlat = b.lat - a.lat;
    const double dlon = longitude_difference(a, b);
    const double s_lat = sin_degrees(dlat * 0.5);
    const double s_lon = sin_degrees(dlon * 0.5);
    const double cosines = cos_degrees(a.lat) * cos_degrees(b.lat);
    double h = (s_lat * s_lat) + (cosines * (s_lon * s_lon));
    if (h > 1.0) h = 1.0;  // rounding near the antipode
    const double angle = arcsine(std::sqrt(h));
    const double diameter = 2.0 * EARTH_RADIUS;
    return diameter * angle;
}

namespace {

// The pair's positions, casts, distance, mid-position and Coriolis parameter; false with out.error
// set when the pair has no answer.
bool pair_geometry(const Station& first, const Station& second, PairVelocity& out) {
    const Position& a = first.position;
    const Position& b = second.position;
    if (!valid_position(a) || !valid_position(b)) {
        out.error = error_of(catalogue::BAD_POSITION);
        return false;
    }
    if (!valid_cast(first) || !valid_cast(second)) {
        out.error = error_of(catalogue::BAD_CAST);
        return false;
    }
    const double distance = great_circle_distance(a, b);
    if (distance == 0.0) {
        out.error = error_of(catalogue::SAME_POSITION);
        return false;
    }
    const double mid_lat = (a.lat + b.lat) * 0.5;
    const double coriolis = coriolis_parameter(mid_lat);
    if (coriolis == 0.0) {
        out.error = error_of(catalogue::EQUATOR);
        return false;
    }
    const double half_dlon = longitude_difference(a, b) * 0.5;
    out.mid = Position{mid_lat, std::remainder(a.lon + half_dlon, 360.0)};
    out.distance = distance;
    out.coriolis = coriolis;
    return true;
}

// The grid depths j * step, j counted as an integer: exact while |j| < 2^53.
constexpr double EXACT_COUNT = 9007199254740992.0;  // 2^53

PairVelocity failure(Error error) {
    PairVelocity out;
    out.error = std::move(error);
    return out;
}

// A cast's anomaly at depth g of [z.front(), z.back()], interpolated linearly; `k` is where the
// search starts and is left at the level at or above g, since the grid is walked downward.
double anomaly_at(std::span<const double> z, const std::vector<double>& d, double g, std::size_t& k) {
    while (k + 1 < z.size() && z[k + 1] <= g) ++k;
    if (z[k] == g || k + 1 == z.size()) return d[k];
    // 1. The weight of the level below.
    const double w = (g - z[k]) / (z[k + 1] - z[k]);
    // 2. The anomaly between the two levels.
    const double rise = d[k + 1] - d[k];
    return d[k] + (w * rise);
}

}  // namespace

bool is_grid_depth(double depth, double step) {
    if (!std::isfinite(depth) || !std::isfinite(step) || !(step > 0.0)) return false;
    const double j = std::round(depth / step);
    return std::fabs(j) < EXACT_COUNT && j * step == depth;
}

PairVelocity geostrophic_velocity_on_grid(const Station& first, const Station& second, double step,
                                          const ReferenceOcean& reference) {
    PairVelocity out;
    if (!std::isfinite(step) || !(step > 0.0)) {
        out.error = error_of(catalogue::BAD_CAST);
        return out;
    }
    if (!pair_geometry(first, second, out)) return failure(std::move(out.error));
    const std::vector<double> z1 = depths_of(first), z2 = depths_of(second);
    const double top = std::max(z1.front(), z2.front());
    const double bottom = std::min(z1.back(), z2.back());
    const double start = std::ceil(top / step);
    if (!(std::fabs(start) < EXACT_COUNT)) return failure(error_of(catalogue::NO_COMMON_LEVEL));
    std::vector<double> grid;
    for (auto j = static_cast<std::int64_t>(start);; ++j) {
        const double g = static_cast<double>(j) * step;
        if (!(g <= bottom)) break;
        if (g >= top) grid.push_back(g);
        if (grid.size() > MAX_GRID_DEPTHS) return failure(error_of(catalogue::GRID_TOO_FINE));
    }
    if (grid.empty()) return failure(error_of(catalogue::NO_COMMON_LEVEL));

    const std::vector<double> d1 = anomaly_down_to(first, z1.size() - 1, reference);
    const std::vector<double> d2 = anomaly_down_to(second, z2.size() - 1, reference);
    std::size_t k1 = 0, k2 = 0;
    std::vector<double> a1(grid.size()), a2(grid.size());
    for (std::size_t j = 0; j < grid.size(); ++j) {
        a1[j] = anomaly_at(z1, d1, grid[j], k1);
        a2[j] = anomaly_at(z2, d2, grid[j], k2);
    }
    const double f_l = out.coriolis * out.distance;
    const std::size_t n = grid.size();
    out.d_first.resize(n);
    out.d_second.resize(n);
    out.v.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        out.d_first[j] = a1[j] - a1[n - 1];
        out.d_second[j] = a2[j] - a2[n - 1];
        const double difference = out.d_second[j] - out.d_first[j];
        out.v[j] = difference / f_l;
    }
    out.z = std::move(grid);
    return out;
}

PairVelocity geostrophic_velocity(const Station& first, const Station& second,
                                  const ReferenceOcean& reference) {
    PairVelocity out;
    if (!pair_geometry(first, second, out)) return failure(std::move(out.error));
    const std::vector<double> z1 = depths_of(first), z2 = depths_of(second);
    const Shared shared = shared_levels(z1, z2);
    if (shared.first.empty()) return failure(error_of(catalogue::NO_COMMON_LEVEL));

    const std::vector<double> d1 = anomaly_down_to(first, shared.first.back(), reference);
    const std::vector<double> d2 = anomaly_down_to(second, shared.second.back(), reference);
    const double f_l = out.coriolis * out.distance;
    const std::size_t n = shared.first.size();
    out.z.resize(n);
    out.d_first.resize(n);
    out.d_second.resize(n);
    out.v.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        out.z[k] = z1[shared.first[k]];
        out.d_first[k] = d1[shared.first[k]];
        out.d_second[k] = d2[shared.second[k]];
        const double difference = out.d_second[k] - out.d_first[k];
        out.v[k] = difference / f_l;
    }
    return out;
}

double SectionDistance::next(double distance) {
    const double along = travelled + (distance * 0.5);
    travelled = travelled + distance;
    return along;
}

SectionVelocity section_velocity(std::span<const Station> stations, const ReferenceOcean& reference) {
    SectionVelocity out;
    if (stations.size() < 2) {
        out.error = error_of(catalogue::TOO_FEW_STATIONS);
        return out;
    }
    std::vector<PairVelocity> pairs;
    std::vector<double> along;
    SectionDistance walk;
    for (std::size_t k = 0; k + 1 < stations.size(); ++k) {
        PairVelocity pair = geostrophic_velocity(stations[k], stations[k + 1], reference);
        if (pair.error) {
            out.error = pair.error;
            out.failed_pair = k;
            return out;
        }
        along.push_back(walk.next(pair.distance));
        pairs.push_back(std::move(pair));
    }
    out.pairs = std::move(pairs);
    out.along = std::move(along);
    return out;
}

bool station_levels(const ProfileInput& in, const ProfileOptions& options, StationLevels& out) {
    out.z.clear();
    out.s.clear();
    out.t.clear();
    out.bottom.reset();
    std::size_t ref = reference_level(in, options);
    if (ref == NO_LEVEL) {
        out.bottom = reference_point(in, options);
        if (!out.bottom) return false;
        ref = out.bottom->above;
    }
    for (std::size_t i = 0; i <= ref; ++i) {
        if (!valid_level(in, i, options)) continue;
        out.z.push_back(in.z[i]);
        out.s.push_back(in.s[i]);
        out.t.push_back(in.t[i]);
    }
    return true;
}

}  // namespace pycnova

// The range rule (quality.hpp).
#include "pycnova/quality.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pycnova {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

bool present(double x) { return !std::isnan(x); }

}  // namespace

bool salinity_in_range(double s) { return s >= SALINITY_LOWEST && s <= SALINITY_HIGHEST; }

bool temperature_in_range(double t) { return t >= TEMPERATURE_LOWEST && t <= TEMPERATURE_HIGHEST; }

bool depth_in_range(double z) { return z >= DEPTH_LOWEST; }

std::size_t apply_range_rule(std::span<double> z, std::span<double> s, std::span<double> t) {
    const std::size_t n = std::min({z.size(), s.size(), t.size()});
    std::size_t made_missing = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const bool complete = present(z[k]) && present(s[k]) && present(t[k]);
        if (present(z[k]) && !depth_in_range(z[k])) z[k] = NaN;
        if (present(s[k]) && !salinity_in_range(s[k])) s[k] = NaN;
        if (present(t[k]) && !temperature_in_range(t[k])) t[k] = NaN;
        if (complete && !(present(z[k]) && present(s[k]) && present(t[k]))) ++made_missing;
    }
    return made_missing;
}

}  // namespace pycnova

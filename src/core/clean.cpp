// The one rule that makes a cast as read ready to compute (cast.hpp): flags, range, surface, order
// and a pressure's depth.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "pycnova/cast.hpp"
#include "pycnova/quality.hpp"
#include "pycnova/shortest_decimal.hpp"

namespace pycnova {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

bool present(double x) { return !std::isnan(x); }

// Step 1. Returns whether any value of level k was made missing, or the level's flag refused it.
bool flag_level(CastRecord& cast, std::size_t k, const std::array<bool, 3>& whole, CleanResult& r) {
    std::array<double*, 3> values = {&cast.z[k], &cast.s[k], &cast.t[k]};
    const bool complete = present(*values[0]) && present(*values[1]) && present(*values[2]);
    const bool level = !cast.level_flags.empty() && !flag_accepted(cast.level_flags[k], cast.level_accepted);
    bool lost = false;
    for (std::size_t role = 0; role < values.size(); ++role) {
        double& x = *values[role];
        if (!present(x)) continue;
        const std::vector<double>& flags = cast.flags[role];
        if (level || whole[role] || (!flags.empty() && !flag_accepted(flags[k], cast.accepted[role]))) {
            x = NaN;
            lost = true;
        }
    }
    if (complete && lost) ++r.flagged;
    return level || lost;
}

void pressure_depths(CastRecord& cast) {
    if (cast.pascals == 0.0) return;
    for (std::size_t k = 0; k < cast.z.size(); ++k)
        cast.z[k] = cf_pressure_depth(cast.z[k], cast.pascals, cast.s[k], cast.t[k]);
    cast.pascals = 0.0;
}

// The increasing rule's refusal at level k, not deeper than the level `before` it: the values as
// read, in the words of a .cnv file's.
Error not_increasing(const CastRecord& cast, std::size_t k, std::size_t before) {
    Error error = error_of(catalogue::CNV_DEPTH_NOT_INCREASING,
                           std::string(cast.pascals > 0.0 ? "pressure " : "depth ") +
                               shortest_text(cast.z[k]) + " after " + shortest_text(cast.z[before]));
    error.level = static_cast<std::int32_t>(k + 1);
    return error;
}

// Step 4's order, on the vertical values `cast.z` holds. `taken` marks the levels steps 1 to 3
// took out, which the downcast rule passes over without counting.
void order_levels(CastRecord& cast, const CleanRules& rules, const std::vector<char>& taken, CleanResult& r) {
    using Kind = VerticalOrder::Kind;
    std::vector<double>& z = cast.z;
    if (rules.order == OrderRule::either) {
        const VerticalOrder order = vertical_order(z);
        if (order.kind == Kind::unordered || order.kind == Kind::repeated) {
            r.refused = vertical_order_error(order, rules.vertical_name, z, {}, cast.pascals);
        } else if (order.kind == Kind::decreasing) {
            for (auto* v : {&cast.z, &cast.s, &cast.t}) std::reverse(v->begin(), v->end());
            r.reversed = true;
        }
        return;
    }
    std::optional<std::size_t> last;  // the last level kept with a vertical value
    std::size_t kept = 0;
    for (std::size_t k = 0; k < z.size(); ++k) {
        const bool deeper = present(z[k]) && (!last || z[k] > z[*last]);
        if (rules.order == OrderRule::increasing) {
            if (present(z[k]) && !deeper) {
                r.refused = not_increasing(cast, k, *last);
                return;
            }
            if (present(z[k])) last = k;
            continue;
        }
        if (taken[k] != 0) continue;
        if (!deeper) {
            ++r.left_out;
            continue;
        }
        // Kept at `kept`, which is at most k: the levels before it are moved already.
        z[kept] = z[k];
        cast.s[kept] = cast.s[k];
        cast.t[kept] = cast.t[k];
        last = kept;
        r.kept.push_back(k);
        ++kept;
    }
    if (rules.order == OrderRule::downcast)
        for (auto* v : {&cast.z, &cast.s, &cast.t}) v->resize(kept);
}

}  // namespace

std::size_t apply_water_range(std::span<double> s, std::span<double> t) {
    std::size_t made_missing = 0;
    for (std::size_t k = 0; k < std::min(s.size(), t.size()); ++k) {
        const bool water = present(s[k]) && present(t[k]);
        if (present(s[k]) && !salinity_in_range(s[k])) s[k] = NaN;
        if (present(t[k]) && !temperature_in_range(t[k])) t[k] = NaN;
        if (water && !(present(s[k]) && present(t[k]))) ++made_missing;
    }
    return made_missing;
}

CleanResult clean_cast(CastRecord& cast, const CleanRules& rules) {
    CleanResult r;
    const std::size_t n = cast.z.size();
    std::vector<char> taken(rules.order == OrderRule::downcast ? n : 0, 0);
    // 1. The quality rule, where any flag came with the values.
    std::array<bool, 3> whole{};
    bool flags = !cast.level_flags.empty();
    for (std::size_t role = 0; role < whole.size(); ++role) {
        whole[role] = !flag_accepted(cast.profile_flags[role], cast.accepted[role]);
        flags = flags || whole[role] || !cast.flags[role].empty();
    }
    if (rules.qc && flags)
        for (std::size_t k = 0; k < n; ++k)
            if (flag_level(cast, k, whole, r) && !taken.empty()) taken[k] = 1;
    // 2. The range rule, on salinity and temperature.
    if (rules.range_check)
        for (std::size_t k = 0; k < n; ++k)
            if (apply_water_range({&cast.s[k], 1}, {&cast.t[k], 1}) > 0) {
                ++r.out_of_range;
                if (!taken.empty()) taken[k] = 1;
            }
    // 3. The surface, whatever the range rule.
    for (std::size_t k = 0; k < n; ++k) {
        double& z = cast.z[k];
        r.below = r.below || z < 0.0;
        r.above = r.above || z > 0.0;
        if (cf_vertical_above_surface(z, cast.pascals)) {
            z = NaN;
            ++r.above_surface;
            if (!taken.empty()) taken[k] = 1;
        }
    }
    // 4. The order, on the vertical coordinate as read, and each pressure's depth.
    order_levels(cast, rules, taken, r);
    if (!r.refused) pressure_depths(cast);
    return r;
}

}  // namespace pycnova

// The order of a cast's depths, the depth of a level given by its pressure, and the refusal of a
// depth whose direction is not given.
#include <cmath>
#include <string>

#include "pycnova/cf_inputs.hpp"
#include "pycnova/shortest_decimal.hpp"
#include "pycnova/vertical.hpp"

namespace pycnova {

namespace {

// A vertical value with its unit: a depth in metres, a pressure of `pascals` Pa per unit in decibars
// (a pressure in decibars as it is read).
std::string vertical_value(double x, double pascals) {
    if (pascals == 0.0) return shortest_text(x) + " m";
    if (pascals == PASCALS_PER_DECIBAR) return shortest_text(x) + " dbar";
    // 1. The pressure in pascals; 2. in decibars.
    const double pa = x * pascals;
    return shortest_text(pa / PASCALS_PER_DECIBAR) + " dbar";
}

}  // namespace

VerticalOrder vertical_order(std::span<const double> z) {
    using Kind = VerticalOrder::Kind;
    VerticalOrder order;
    std::size_t k = 0;
    while (k < z.size() && std::isnan(z[k])) ++k;
    bool known = false;  // whether order.kind is set by a pair of levels
    for (std::size_t before = k++; k < z.size(); ++k) {
        if (std::isnan(z[k])) continue;
        if (z[k] == z[before]) return {Kind::repeated, k, before};
        const Kind kind = z[k] > z[before] ? Kind::increasing : Kind::decreasing;
        if (known && kind != order.kind) return {Kind::unordered, k, before};
        order.kind = kind;
        known = true;
        before = k;
    }
    return order;
}

std::string vertical_order_text(const VerticalOrder& order, std::string_view name, std::span<const double> z,
                                double pascals) {
    const std::string vertical = (pascals == 0.0 ? "depth " : "pressure ") + std::string(name);
    if (order.kind == VerticalOrder::Kind::repeated)
        return vertical + " repeats " + vertical_value(z[order.level], pascals) + " at levels " +
               std::to_string(order.before) + " and " + std::to_string(order.level);
    return vertical + " is not monotonic: " + vertical_value(z[order.level], pascals) + " at level " +
           std::to_string(order.level) + " after " + vertical_value(z[order.before], pascals) + " at level " +
           std::to_string(order.before);
}

Error vertical_order_error(const VerticalOrder& order, std::string_view name, std::span<const double> z,
                           std::string_view cast, double pascals) {
    using Kind = VerticalOrder::Kind;
    if (order.kind != Kind::unordered && order.kind != Kind::repeated) return {};
    Error error = error_of(order.kind == Kind::repeated ? catalogue::CF_REPEATED : catalogue::CF_UNORDERED);
    error.level = static_cast<std::int32_t>(order.level + 1);
    if (!cast.empty()) error.detail = std::string(cast) + ": ";
    error.detail += vertical_order_text(order, name, z, pascals);
    return error;
}

bool cf_vertical_above_surface(double x, double pascals) {
    if (pascals == 0.0) return cf_above_surface(x);
    // 1. The pressure in pascals; 2. in decibars, as the range is given.
    const double pa = x * pascals;
    return pa / PASCALS_PER_DECIBAR < PRESSURE_LOWEST;
}

double cf_pressure_depth(double x, double pascals, double s, double t) {
    return depth_from_pressure(x * pascals, s, t);
}

std::string cf_above_surface_text(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " level" : " levels") + " shallower than " +
           shortest_text(DEPTH_LOWEST) + " m taken as missing";
}

Error cf_depth_sign(std::string_view name, bool any_below, bool any_above) {
    if (!any_below || any_above) return {};
    const std::string n(name);
    return error_of(
        catalogue::CF_DIRECTION,
        "depth " + n +
            ": every value is at or below 0 and no attribute positive says whether it is a depth or "
            "a height: give " +
            n + " the attribute positive (\"down\" or \"up\")");
}

}  // namespace pycnova

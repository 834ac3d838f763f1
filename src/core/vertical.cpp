// The vertical coordinate: depth from a measured pressure, and the units of pressure.
#include "pycnova/vertical.hpp"

#include <array>
#include <cmath>
#include <string>

#include "core/equation_of_state.hpp"
#include "pycnova/ascii.hpp"
#include "pycnova/density.hpp"

namespace pycnova {

namespace {

constexpr double START_DENSITY = 1025.0;  // of the first guess [kg/m3]

using Water = detail::WaterSteps<double>;

// The in-situ density of `water` at the pressure in bar of a depth, density(z, s, t) bit for bit.
double density_of(const Water& water, float bar) { return detail::density_at(water, bar) + 1000.0; }

// The program's pressure of a level at depth z: its own density times gravity times its depth.
double level_pressure(const Water& water, double z) {
    const double rho = density_of(water, detail::density_pressure(z));
    const double weight = rho * GRAVITY;
    return weight * z;
}

struct PressureUnit {
    std::string_view spelling;
    double pascals;
};
// The SI symbols, matched as written.
constexpr std::array<PressureUnit, 5> SYMBOLS = {{
    {"Pa", 1.0},
    {"hPa", 100.0},
    {"kPa", 1e3},
    {"MPa", 1e6},
    {"dbar", 1e4},
}};
// The words and the field's abbreviations, matched in lower case.
constexpr double PASCALS_PER_PSI = 6894.757293168361;  // 0.45359237 kgf / (0.0254 m)^2, in Pa
constexpr std::array<PressureUnit, 14> WORDS = {{
    {"dbar", 1e4},
    {"dbars", 1e4},
    {"db", 1e4},
    {"decibar", 1e4},
    {"decibars", 1e4},
    {"bar", 1e5},
    {"bars", 1e5},
    {"pascal", 1.0},
    {"pascals", 1.0},
    {"mbar", 100.0},
    {"millibar", 100.0},
    {"millibars", 100.0},
    {"psi", PASCALS_PER_PSI},
    {"lbf/in2", PASCALS_PER_PSI},
}};

}  // namespace

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a sample's order, pressure first
double depth_from_pressure(double pressure, double s, double t) {
    // The density takes a depth only as its pressure in bar, in single precision: the water's own
    // terms are made once, and a step whose depth has the pressure in bar of the step before has
    // its density too, so gives back its depth.
    const Water water = detail::density_water(t, s);
    // 1. The first guess: a column of the start density.
    const double start_weight = START_DENSITY * GRAVITY;
    double z = pressure / start_weight;
    double before = z;                 // the depth of the step before, to find an iteration that alternates
    float bar_before = std::nanf("");  // the pressure in bar of that depth; none before the first step
    for (int i = 0; i < DEPTH_ITERATIONS; ++i) {
        // 2. A step, the depth at which a column of the density at z weighs the pressure; its end
        // where it gives back its start, or leaves the finite numbers.
        const float bar = detail::density_pressure(z);
        if (bar == bar_before) return z;
        const double rho = density_of(water, bar);
        const double weight = rho * GRAVITY;
        const double next = pressure / weight;
        if (!std::isfinite(next)) return std::nan("");
        if (next == z) return z;
        // 3. Between two depths: the one whose pressure is nearer the measured one.
        if (next == before) {
            const double miss_z = std::fabs(level_pressure(water, z) - pressure);
            const double miss_next = std::fabs(level_pressure(water, next) - pressure);
            if (miss_next < miss_z) return next;
            if (miss_z < miss_next) return z;
            return std::fmin(z, next);
        }
        before = z;
        bar_before = bar;
        z = next;
    }
    return z;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a sample's order, pressure first
double depth_from_decibars(double dbar, double s, double t) {
    const double pressure = dbar * PASCALS_PER_DECIBAR;
    return depth_from_pressure(pressure, s, t);
}

std::optional<double> pascals_per(std::string_view unit) {
    for (const PressureUnit& symbol : SYMBOLS)
        if (unit == symbol.spelling) return symbol.pascals;
    const std::string folded = lower_case(unit);
    for (const PressureUnit& word : WORDS)
        if (folded == word.spelling) return word.pascals;
    return std::nullopt;
}

}  // namespace pycnova

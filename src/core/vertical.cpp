// The vertical coordinate: depth from a measured pressure, and the units of pressure.
#include "pycnova/vertical.hpp"

#include <array>
#include <cmath>
#include <string>

#include "pycnova/ascii.hpp"
#include "pycnova/density.hpp"

namespace pycnova {

namespace {

constexpr double START_DENSITY = 1025.0;  // of the first guess [kg/m3]

// The program's pressure of a level at depth z: its own density times gravity times its depth.
double level_pressure(double z, double s, double t) {
    const double rho = density(z, s, t);
    const double weight = rho * GRAVITY;
    return weight * z;
}

// One step of the iteration: the depth at which a column of the density at z weighs `pressure`.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a sample's order, pressure first
double next_depth(double pressure, double z, double s, double t) {
    const double rho = density(z, s, t);
    const double weight = rho * GRAVITY;
    return pressure / weight;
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

double depth_from_pressure(double pressure, double s, double t) {
    // 1. The first guess: a column of the start density.
    const double start_weight = START_DENSITY * GRAVITY;
    double z = pressure / start_weight;
    double before = z;  // the depth of the step before, to find an iteration that alternates
    for (int i = 0; i < DEPTH_ITERATIONS; ++i) {
        // 2. A step; its end where it gives back its start, or leaves the finite numbers.
        const double next = next_depth(pressure, z, s, t);
        if (!std::isfinite(next)) return std::nan("");
        if (next == z) return z;
        // 3. Between two depths: the one whose pressure is nearer the measured one.
        if (next == before) {
            const double miss_z = std::fabs(level_pressure(z, s, t) - pressure);
            const double miss_next = std::fabs(level_pressure(next, s, t) - pressure);
            if (miss_next < miss_z) return next;
            if (miss_z < miss_next) return z;
            return std::fmin(z, next);
        }
        before = z;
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

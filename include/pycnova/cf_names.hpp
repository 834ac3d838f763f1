// The names by which pycnova finds its inputs in a self-describing file (CF standard names) and
// the names, units and descriptions of what it writes there. Every client reads them from here:
// pycnova-batch's NetCDF inputs and results, and the Python package's Datasets.
#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>

namespace pycnova {

// A variable as a result describes it; an empty field is an attribute left out.
struct CfVariable {
    std::string_view name;
    std::string_view units;
    std::string_view long_name;
    std::string_view standard_name;  // empty where CF has none
    std::string_view comment;
};

// The inputs as a result writes them again (a cruise of stations), in the order depth, salinity,
// temperature; their standard names are the first by which an input is found.
inline constexpr std::array<CfVariable, 3> CF_INPUTS = {{
    {"depth", "m", "depth", "depth", ""},
    {"salinity", "1", "salinity", "sea_water_practical_salinity", ""},
    {"temperature", "degree_Celsius", "temperature", "sea_water_temperature", ""},
}};

// Every standard name by which an input is found, the preferred first (an empty name ends a list).
inline constexpr std::array<std::array<std::string_view, 2>, 3> CF_INPUT_STANDARD_NAMES = {{
    {"depth", ""},
    {"sea_water_practical_salinity", "sea_water_salinity"},
    {"sea_water_temperature", ""},
}};

// The standard names of a vertical coordinate given as sea pressure, found where no depth is, and
// the names it goes by without one (profiling floats' and gliders' own), in the order preferred.
inline constexpr std::array<std::string_view, 2> CF_PRESSURE_STANDARD_NAMES = {
    "sea_water_pressure", "sea_water_pressure_due_to_sea_water"};
inline constexpr std::array<std::string_view, 2> CF_PRESSURE_NAMES = {"PRES", "pressure"};

// A station's position, by which a section's stations and a grid's axes are found, and as a result
// gives it again; the long names say whose position it is, which each client words.
inline constexpr std::array<CfVariable, 2> CF_POSITIONS = {{
    {"latitude", "degrees_north", "", "latitude", ""},
    {"longitude", "degrees_east", "", "longitude", ""},
}};

// How a grid's latitude and longitude axes are found, in the order of CF_POSITIONS: a coordinate
// with the position's standard name, or this axis letter, or one of these units, which are compared
// with the attribute's text trimmed of spaces and in lower case.
struct CfAxis {
    std::string_view axis;
    std::array<std::string_view, 4> units;
};
inline constexpr std::array<CfAxis, 2> CF_POSITION_AXES = {{
    {"Y", {"degrees_north", "degree_north", "degrees_n", "degree_n"}},
    {"X", {"degrees_east", "degree_east", "degrees_e", "degree_e"}},
}};

// The standard name of a cast's start time.
inline constexpr std::string_view CF_TIME_STANDARD_NAME = "time";

// The profile's quantities, in the order of pycnova::Profile. The geopotential anomaly's long name
// and comment say which level it is relative to, which each client words for its own rule.
inline constexpr std::array<CfVariable, 5> CF_QUANTITIES = {{
    {"density", "kg m-3", "in-situ density", "sea_water_density", ""},
    {"pressure", "Pa", "pressure", "sea_water_pressure_due_to_sea_water",
     "the level's own in-situ density times gravity (9.806 m s-2) times its depth"},
    {"reference_density", "kg m-3",
     "density of the reference ocean (practical salinity 35, 0 degC) at the level's depth", "", ""},
    {"specific_volume_anomaly", "m3 kg-1", "specific-volume anomaly", "", "1/density - 1/reference_density"},
    {"geopotential_anomaly", "m2 s-2", "", "", ""},
}};

// The names of `variables` joined by commas, as a CSV result's header gives its columns: a cast's
// inputs (CF_INPUTS) and the profile's quantities (CF_QUANTITIES), each in its order.
[[nodiscard]] inline std::string csv_names(std::span<const CfVariable> variables) {
    std::string text;
    for (const CfVariable& v : variables) {
        if (!text.empty()) text += ',';
        text += v.name;
    }
    return text;
}

// The geostrophic velocity on a grid: eastward, then northward.
inline constexpr std::array<CfVariable, 2> CF_VELOCITIES = {{
    {"u", "m s-1", "eastward geostrophic velocity relative to the reference", "", ""},
    {"v", "m s-1", "northward geostrophic velocity relative to the reference", "", ""},
}};

// The name under which an input's column or variable is carried into a result that writes the
// variables `written` (and `also`): its own, or where one of them has it (a glider's or a table's
// measured "pressure"), that name with "_input" after it, so that no result holds two of one name.
inline std::string carried_name(std::string_view name, std::span<const CfVariable> written,
                                std::span<const CfVariable> also = {}) {
    const auto named = [name](const CfVariable& v) { return v.name == name; };
    const bool taken = std::ranges::any_of(written, named) || std::ranges::any_of(also, named);
    return taken ? std::string(name) + "_input" : std::string(name);
}

}  // namespace pycnova

// The NetCDF rule of the core: which variable is which over the layouts of the fixtures that
// pycnova-batch's and the Python package's tests write, how stored values become numbers, and the
// vertical order of a cast.
#include "pycnova/cf_inputs.hpp"
#include "pycnova/place.hpp"
#include "pycnova/vertical.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "bits.hpp"

using pycnova::CfAttribute;
using pycnova::CfFile;
using pycnova::CfType;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

CfAttribute text(const char* name, const char* value) { return {name, CfType::text, value, {}}; }
CfAttribute number(const char* name, std::vector<double> values, CfType type = CfType::f64) {
    return {name, type, {}, std::move(values)};
}

struct Var {
    const char* name;
    CfType type;
    std::vector<std::string> dims;
    std::vector<CfAttribute> attributes;
};

// A file of these dimensions (name and length) and variables (dimensions by name).
CfFile file(std::vector<pycnova::CfDimension> dims, const std::vector<Var>& vars) {
    CfFile f{std::move(dims), {}};
    for (const Var& v : vars) {
        pycnova::CfStoredVariable out{v.name, v.type, {}, v.attributes};
        for (const std::string& d : v.dims)
            for (std::size_t k = 0; k < f.dimensions.size(); ++k)
                if (f.dimensions[k].name == d) out.dims.push_back(k);
        f.variables.push_back(std::move(out));
    }
    return f;
}

const CfAttribute PRACTICAL = text("standard_name", "sea_water_practical_salinity");
const CfAttribute SALINITY = text("standard_name", "sea_water_salinity");
const CfAttribute TEMPERATURE = text("standard_name", "sea_water_temperature");

// The layouts of tests/process/test_batch_netcdf.py, tests/python and the Levitus climatology.
CfFile grid() {
    return file({{"time", 2}, {"depth", 7}, {"lat", 3}, {"lon", 4}},
                {{"depth",
                  CfType::f64,
                  {"depth"},
                  {text("units", "meters"), text("positive", "down"), text("standard_name", "depth")}},
                 {"lat", CfType::f64, {"lat"}, {}},
                 {"lon", CfType::f64, {"lon"}, {}},
                 {"time", CfType::f64, {"time"}, {}},
                 {"salt",
                  CfType::f32,
                  {"time", "depth", "lat", "lon"},
                  {number("_FillValue", {-1e10}, CfType::f32), PRACTICAL}},
                 {"temp",
                  CfType::f32,
                  {"time", "depth", "lat", "lon"},
                  {number("_FillValue", {-1e10}, CfType::f32), TEMPERATURE}}});
}

CfFile ragged(const char* sample = "obs") {
    return file(
        {{"profile", 3}, {"obs", 10}},
        {{"row_size", CfType::i32, {"profile"}, {text("sample_dimension", sample)}},
         {"profile_id", CfType::i32, {"profile"}, {text("cf_role", "profile_id")}},
         {"lat", CfType::f64, {"profile"}, {}},
         {"height", CfType::f32, {"obs"}, {text("units", "m"), text("positive", "up"), text("axis", "Z")}},
         {"S", CfType::f64, {"obs"}, {SALINITY, text("coordinates", "lat height")}},
         {"T", CfType::f64, {"obs"}, {TEMPERATURE, text("coordinates", "lat height")}}});
}

CfFile orthogonal() {
    const std::vector<CfAttribute> packing = {text("_Unsigned", "true"), number("scale_factor", {0.005}),
                                              number("add_offset", {34.0}),
                                              number("valid_max", {-6}, CfType::i8)};
    std::vector<CfAttribute> s = packing, t = packing;
    s.push_back(PRACTICAL);
    t.push_back(TEMPERATURE);
    return file(
        {{"station", 4}, {"z", 7}},
        {{"z", CfType::f32, {"z"}, {text("units", "Metre"), text("positive", "down"), text("axis", "Z")}},
         {"s", CfType::i8, {"station", "z"}, s},
         {"t", CfType::i8, {"station", "z"}, t}});
}

CfFile incomplete() {
    return file({{"profile", 3}, {"obs", 5}},
                {{"z",
                  CfType::f64,
                  {"profile", "obs"},
                  {number("_FillValue", {-999.0}), text("units", "METERS"), text("standard_name", "depth")}},
                 {"sal",
                  CfType::f32,
                  {"profile", "obs"},
                  {PRACTICAL, number("valid_range", {0.0, 40.0}, CfType::f32)}},
                 {"tem",
                  CfType::f32,
                  {"profile", "obs"},
                  {TEMPERATURE, number("missing_value", {-9.0}, CfType::f32)}}});
}

// Variables named for their inputs and nothing else, as a Dataset built in Python may hold them.
CfFile plain(const char* s = "SALT", const char* t = "TEMP", const char* z = "lev", const char* units = "m") {
    return file({{"lev", 3}}, {{z, CfType::f64, {"lev"}, {text("units", units)}},
                               {s, CfType::f32, {"lev"}, {}},
                               {t, CfType::f32, {"lev"}, {}}});
}

CfFile levitus() {
    return file(
        {{"XAXLEVITR", 360}, {"YAXLEVITR", 180}, {"ZAXLEVITR", 20}, {"ZAXLEVITRedges", 21}},
        {{"XAXLEVITR", CfType::f64, {"XAXLEVITR"}, {text("units", "degrees_east")}},
         {"YAXLEVITR", CfType::f64, {"YAXLEVITR"}, {text("units", "degrees_north")}},
         {"ZAXLEVITR", CfType::f64, {"ZAXLEVITR"}, {text("units", "METERS"), text("positive", "down")}},
         {"ZAXLEVITRedges", CfType::f64, {"ZAXLEVITRedges"}, {}},
         {"TEMP",
          CfType::f32,
          {"ZAXLEVITR", "YAXLEVITR", "XAXLEVITR"},
          {number("_FillValue", {-1e10}, CfType::f32), text("units", "DEG C")}},
         {"SALT",
          CfType::f32,
          {"ZAXLEVITR", "YAXLEVITR", "XAXLEVITR"},
          {number("_FillValue", {-1e10}, CfType::f32), text("units", "PPT")}}});
}

CfFile with_attribute(CfFile f, std::size_t variable, CfAttribute a) {
    auto& attributes = f.variables[variable].attributes;
    std::erase_if(attributes, [&](const CfAttribute& old) { return old.name == a.name; });
    attributes.push_back(std::move(a));
    return f;
}

// `f` with a copy of its variable `variable` named `name`, its standard name `standard`.
CfFile with_copy(CfFile f, std::size_t variable, const char* name, CfAttribute standard) {
    pycnova::CfStoredVariable v = f.variables[variable];
    v.name = name;
    f.variables.push_back(std::move(v));
    const std::size_t added = f.variables.size() - 1;
    return with_attribute(std::move(f), added, std::move(standard));
}

struct Chosen {
    const char* why;
    CfFile file;
    pycnova::CfRequest request;
    const char* depth;  // the choice (and a height's negation, the layout), or else the refusal
    const char* salinity;
    const char* temperature;
    const char* error;
};

TEST(CfInputs, ChoiceOverTheFixturesLayouts) {
    using pycnova::CfNaming;
    const pycnova::CfRequest none{};
    const pycnova::CfRequest named{{"lev", "SALT", "TEMP"}, CfNaming::option};
    const pycnova::CfRequest levitus_names{{"", "SALT", "TEMP"}, CfNaming::option};
    const Chosen rows[] = {
        {"grid", grid(), none, "depth", "salt", "temp", ""},
        {"ragged, heights", ragged(), none, "height", "S", "T", ""},
        {"orthogonal", orthogonal(), none, "z", "s", "t", ""},
        {"incomplete", incomplete(), none, "z", "sal", "tem", ""},
        {"levitus", levitus(), levitus_names, "ZAXLEVITR", "SALT", "TEMP", ""},
        {"by --var", plain(), named, "lev", "SALT", "TEMP", ""},
        {"by name", plain("salinity", "temperature", "depth"), none, "depth", "salinity", "temperature", ""},
        {"by short name", plain("s", "t", "z"), none, "z", "s", "t", ""},
        {"salinity first",
         file({{"lev", 3}}, {{"salinity", CfType::f32, {"lev"}, {}},
                             {"temperature", CfType::f32, {"lev"}, {}},
                             {"lev", CfType::f64, {"lev"}, {text("units", "m"), text("positive", "down")}}}),
         none, "lev", "salinity", "temperature", ""},
        {"no standard name", plain(), none, "", "", "",
         "no salinity variable (standard_name sea_water_practical_salinity or sea_water_salinity); candidates: "
         "SALT, TEMP; name one with --var salinity=NAME"},
        {"keyword",
         plain(),
         {{}, CfNaming::keyword},
         "",
         "",
         "",
         "no salinity variable (standard_name sea_water_practical_salinity or sea_water_salinity); candidates: "
         "SALT, TEMP; name one with variables={'salinity': NAME}"},
        {"no depth", plain("salinity", "temperature"), none, "", "", "",
         "no depth variable (standard_name depth, or a Z axis with a positive attribute, or standard_name "
         "sea_water_pressure or sea_water_pressure_due_to_sea_water, or a variable called PRES or pressure); "
         "candidates: lev; "
         "name one with --var depth=NAME"},
        {"km", plain("salinity", "temperature", "depth", "km"), none, "", "", "",
         "depth depth has units \"km\", not metres nor a unit of pressure"},
        {"named, absent",
         plain(),
         {{"nope", "SALT", "TEMP"}, CfNaming::option},
         "",
         "",
         "",
         "no variable \"nope\" (--var depth=nope); variables: lev"},
        {"named, a scalar",
         file({{"lev", 3}}, {{"scalar", CfType::f64, {}, {}},
                             {"SALT", CfType::f32, {"lev"}, {}},
                             {"TEMP", CfType::f32, {"lev"}, {}}}),
         {{"scalar", "SALT", "TEMP"}, CfNaming::keyword},
         "",
         "",
         "",
         "variable \"scalar\" (variables={'depth': 'scalar'}) has no dimensions"},
        {"two roles",
         grid(),
         {{"", "temp", ""}, CfNaming::option},
         "",
         "",
         "",
         "temp is chosen as both salinity and temperature: name each with its own --var"},
        {"practical first", with_copy(grid(), 4, "salt2", SALINITY), none, "depth", "salt", "temp", ""},
        {"two of one name", with_copy(with_attribute(grid(), 4, SALINITY), 4, "salt2", SALINITY), none, "",
         "", "",
         "more than one salinity variable (standard_name sea_water_practical_salinity or sea_water_salinity): "
         "salt, salt2; name one with --var salinity=NAME"},
        {"packing", with_attribute(grid(), 4, text("scale_factor", "2")), none, "", "", "",
         "salinity salt: scale_factor must be a number, not text"},
    };
    for (const Chosen& row : rows) {
        SCOPED_TRACE(row.why);
        const pycnova::CfChoice choice = pycnova::cf_choose_inputs(row.file, row.request);
        EXPECT_EQ(choice.error.detail, row.error);
        if (*row.error != '\0') {  // a name or a role without a variable, or variables refused
            EXPECT_EQ(choice.error.number, std::string_view(row.error).starts_with("no ")
                                               ? pycnova::catalogue::CF_NO_VARIABLE
                                               : pycnova::catalogue::CF_REFUSED);
            continue;
        }
        EXPECT_EQ(row.file.variables[choice.inputs[pycnova::CF_DEPTH]].name, row.depth);
        EXPECT_EQ(row.file.variables[choice.inputs[pycnova::CF_SALINITY]].name, row.salinity);
        EXPECT_EQ(row.file.variables[choice.inputs[pycnova::CF_TEMPERATURE]].name, row.temperature);
        EXPECT_EQ(choice.decodings[pycnova::CF_DEPTH].negate, std::string(row.depth) == "height");
    }
}

// A profiling float's cast over N_PROF x N_LEVELS: pressure, salinity and temperature by the
// standard names its format gives them; `extra` variables after them.
CfFile float_cast(std::vector<Var> extra = {}, const char* units = "decibar") {
    std::vector<Var> vars = {
        {"PRES", CfType::f32, {"N_PROF", "N_LEVELS"}, {text("standard_name", "sea_water_pressure")}},
        {"PSAL", CfType::f32, {"N_PROF", "N_LEVELS"}, {text("standard_name", "sea_water_salinity")}},
        {"TEMP", CfType::f32, {"N_PROF", "N_LEVELS"}, {TEMPERATURE}}};
    if (units != nullptr) vars[0].attributes.push_back(text("units", units));
    vars.insert(vars.end(), extra.begin(), extra.end());
    return file({{"N_PROF", 2}, {"N_LEVELS", 5}}, vars);
}

TEST(CfInputs, APressureIsTheVerticalCoordinateWhereNoDepthIs) {
    using pycnova::CfNaming;
    const Var depth{"depth", CfType::f64, {"N_LEVELS"}, {text("units", "m")}};
    const Var pa{"pressure", CfType::f64, {"N_LEVELS"}, {text("units", "Pa")}};
    const struct {
        const char* why;
        CfFile file;
        pycnova::CfRequest request;
        const char* vertical;
        double pascals;  // or the refusal
        const char* error;
    } rows[] = {
        {"by its standard name", float_cast(), {}, "PRES", 1e4, ""},
        {"in psi", float_cast({}, "psi"), {}, "PRES", 6894.757293168361, ""},
        {"a depth before it", float_cast({depth}), {}, "depth", 0.0, ""},
        {"by its name",
         file({{"N_LEVELS", 5}}, {{"PSAL", CfType::f32, {"N_LEVELS"}, {PRACTICAL}},
                                  {"TEMP", CfType::f32, {"N_LEVELS"}, {TEMPERATURE}},
                                  pa}),
         {},
         "pressure",
         1.0,
         ""},
        {"named, in bar",
         float_cast({{"P2", CfType::f64, {"N_LEVELS"}, {text("units", "bar")}}}),
         {{"P2", "", ""}, CfNaming::option},
         "P2",
         1e5,
         ""},
        {"without units",
         float_cast({}, nullptr),
         {},
         "",
         0.0,
         "pressure PRES has no units: give it units (\"dbar\", \"Pa\", ...)"},
        {"two of them",
         float_cast({{"PRES_ADJUSTED",
                      CfType::f32,
                      {"N_PROF", "N_LEVELS"},
                      {text("standard_name", "sea_water_pressure"), text("units", "decibar")}}}),
         {{}, CfNaming::keyword},
         "",
         0.0,
         "more than one depth variable (standard_name depth, or a Z axis with a positive attribute, or standard_name "
         "sea_water_pressure or sea_water_pressure_due_to_sea_water, or a variable called PRES or pressure): PRES, "
         "PRES_ADJUSTED; name one with variables={'depth': NAME}"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const CfFile& f = row.file;
        const pycnova::CfChoice choice = pycnova::cf_choose_inputs(f, row.request);
        EXPECT_EQ(choice.error.detail, row.error);
        if (*row.error != '\0') continue;
        EXPECT_EQ(f.variables[choice.inputs[pycnova::CF_DEPTH]].name, row.vertical);
        EXPECT_EQ(choice.pascals, row.pascals);
        EXPECT_TRUE(choice.direction_given || row.pascals == 0.0);
        EXPECT_FALSE(choice.decodings[pycnova::CF_DEPTH].negate);
    }
}

TEST(CfInputs, APressureAboveTheSurfaceAndItsDepth) {
    // -5 dbar is kept and below it is missing, whatever the unit; a depth keeps its own rule.
    EXPECT_FALSE(pycnova::cf_vertical_above_surface(-5.0, 1e4));
    EXPECT_TRUE(pycnova::cf_vertical_above_surface(-50001.0, 1.0));
    EXPECT_FALSE(pycnova::cf_vertical_above_surface(-0.5, 1e5));
    EXPECT_TRUE(pycnova::cf_vertical_above_surface(-5.5, 0.0));
    // The depth of 1000 dbar is depth_from_pressure's of 1e7 Pa, in whichever unit it is given.
    const double z = pycnova::depth_from_pressure(1e7, 34.7, 3.0);
    EXPECT_EQ(pycnova::cf_pressure_depth(1000.0, 1e4, 34.7, 3.0), z);
    EXPECT_EQ(pycnova::cf_pressure_depth(100.0, 1e5, 34.7, 3.0), z);
    EXPECT_TRUE(std::isnan(pycnova::cf_pressure_depth(1000.0, 1e4, std::nan(""), 3.0)));
}

TEST(CfInputs, LayoutOfTheFixtures) {
    const auto layout = [](const CfFile& f, const pycnova::CfRequest& r = {}) {
        const pycnova::CfChoice choice = pycnova::cf_choose_inputs(f, r);
        EXPECT_FALSE(choice.error);
        return pycnova::cf_layout(f, choice);
    };
    const pycnova::CfLayout g = layout(grid());
    EXPECT_EQ(g.kind, pycnova::CfLayout::Kind::grid);
    EXPECT_EQ(g.depth_axis, 1u);
    EXPECT_FALSE(g.z_full);
    EXPECT_FALSE(g.lat_axis);  // the fixture's lat and lon carry no units
    const pycnova::CfLayout r = layout(ragged());
    EXPECT_EQ(r.kind, pycnova::CfLayout::Kind::ragged);
    EXPECT_EQ(r.row_size, 0u);
    EXPECT_EQ(r.profiles, 3u);
    const pycnova::CfLayout i = layout(incomplete());
    EXPECT_TRUE(i.z_full);
    EXPECT_EQ(i.depth_axis, 1u);
    const pycnova::CfLayout l = layout(levitus(), {{"", "SALT", "TEMP"}, pycnova::CfNaming::option});
    EXPECT_EQ(l.lat_axis, 1u);
    EXPECT_EQ(l.lon_axis, 2u);
    EXPECT_EQ(l.depth_axis, 0u);
    const pycnova::Error unnamed = layout(ragged("samples")).error;
    EXPECT_EQ(unnamed.number, pycnova::catalogue::CF_REFUSED);
    EXPECT_EQ(unnamed.detail, "row size row_size: its sample_dimension \"samples\" names no dimension");
}

TEST(CfInputs, HorizontalAxes) {
    struct Row {
        std::vector<CfAttribute> attributes;
        pycnova::CfAxisKind kind;
    };
    using K = pycnova::CfAxisKind;
    const Row rows[] = {
        {{text("units", "degrees_north")}, K::latitude},
        {{text("units", " Degrees_N ")}, K::latitude},
        {{text("axis", "Y")}, K::latitude},
        {{text("axis", "X"), text("units", "degrees")}, K::longitude},
        {{text("standard_name", "longitude"), text("units", "degrees")}, K::longitude},
        {{text("units", "degrees")}, K::none},
        {{text("axis", "Y"), text("units", "km")}, K::projected},
        {{text("standard_name", "projection_x_coordinate"), text("units", "m")}, K::projected},
    };
    for (const Row& row : rows) {
        const pycnova::CfStoredVariable v{"y", CfType::f64, {0}, row.attributes};
        EXPECT_EQ(pycnova::cf_axis_kind(v), row.kind) << row.attributes[0].text;
    }
}

TEST(CfInputs, StoredValuesToNumbers) {
    struct Row {
        const char* why;
        CfType type;
        std::vector<CfAttribute> attributes;
        std::vector<double> stored, numbers;
    };
    const Row rows[] = {
        {"plain double, its default fill",
         CfType::f64,
         {},
         {1.5, 9.9692099683868690e+36, NaN},
         {1.5, NaN, NaN}},
        {"float's default fill", CfType::f32, {}, {static_cast<double>(9.9692099683868690e+36F)}, {NaN}},
        {"bytes have none", CfType::i8, {}, {-127}, {-127}},
        {"fill and beyond it",
         CfType::f32,
         {number("_FillValue", {-1e10})},
         {-1e10, -2e10, 3.0},
         {NaN, NaN, 3.0}},
        {"missing values", CfType::f64, {number("missing_value", {-9, -99})}, {-9, -99, 0}, {NaN, NaN, 0}},
        {"valid range", CfType::f64, {number("valid_range", {0, 40})}, {-1, 0, 40, 41}, {NaN, 0, 40, NaN}},
        {"valid min only", CfType::f64, {number("valid_min", {0})}, {-1, 1e30}, {NaN, 1e30}},
        {"scale and offset",
         CfType::i16,
         {number("scale_factor", {0.001}), number("add_offset", {20.0}),
          number("_FillValue", {-32767}, CfType::i16)},
         {-32767, 1000, 0},
         {NaN, 0.001 * 1000 + 20.0, 20.0}},
        {"unsigned",
         CfType::i8,
         {text("_Unsigned", "true"), number("valid_max", {-6}, CfType::i8), number("scale_factor", {0.125})},
         {-1, -6, 2},
         {NaN, 250 * 0.125, 0.25}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const pycnova::CfDecodingResult d =
            pycnova::cf_decoding({"v", row.type, {}, row.attributes}, "salinity");
        ASSERT_FALSE(d.error);
        for (std::size_t k = 0; k < row.stored.size(); ++k)
            EXPECT_TRUE(same_bits(pycnova::cf_decoded(d.decoding, row.stored[k]), row.numbers[k])) << k;
    }
}

TEST(CfInputs, PackingAttributesOfTheWrongTypeOrShape) {
    struct Row {
        CfAttribute attribute;
        const char* error;
    };
    const Row rows[] = {
        {text("scale_factor", "2"), "scale_factor must be a number, not text"},
        {{"add_offset", CfType::string, "x", {}}, "add_offset must be a number, not text"},
        {text("_FillValue", "abc"), "_FillValue must be a number, not text"},
        {text("valid_range", "0 40"), "valid_range must be two numbers, not text"},
        {number("scale_factor", {2, 3}), "scale_factor must be one number, not 2"},
        {number("valid_range", {0}), "valid_range must be two numbers, not 1"},
        {number("missing_value", {}), "missing_value must be one number or more, not 0"},
        {{"valid_min", CfType::other, {}, {}}, "valid_min must be a number"},
    };
    for (const Row& row : rows) {
        const pycnova::CfDecodingResult d =
            pycnova::cf_decoding({"SALT", CfType::f32, {}, {row.attribute}}, "salinity");
        EXPECT_EQ(d.error.number, pycnova::catalogue::CF_REFUSED);
        EXPECT_EQ(d.error.detail, "salinity SALT: " + std::string(row.error));
    }
}

TEST(CfInputs, VerticalOrder) {
    using K = pycnova::VerticalOrder::Kind;
    struct Row {
        std::vector<double> z;
        K kind;
        const char* text;
    };
    const Row rows[] = {
        {{}, K::increasing, ""},
        {{NaN, 5}, K::increasing, ""},
        {{0, NaN, 10, 20}, K::increasing, ""},
        {{20, 10, NaN, -0.5}, K::decreasing, ""},
        {{0, 50, 10, 100}, K::unordered, "depth z is not monotonic: 10 m at level 2 after 50 m at level 1"},
        {{100, 50, 60}, K::unordered, "depth z is not monotonic: 60 m at level 2 after 50 m at level 1"},
        {{0, 50, NaN, 50}, K::repeated, "depth z repeats 50 m at levels 1 and 3"},
        {{0, -0.0}, K::repeated, "depth z repeats -0 m at levels 0 and 1"},
    };
    for (const Row& row : rows) {
        const pycnova::VerticalOrder order = pycnova::vertical_order(row.z);
        EXPECT_EQ(order.kind, row.kind);
        const pycnova::Error error = pycnova::vertical_order_error(order, "z", row.z, "the cast at time 3");
        EXPECT_EQ(error.detail, *row.text != '\0' ? "the cast at time 3: " + std::string(row.text) : "");
        EXPECT_EQ(error.number, row.kind == K::unordered  ? pycnova::catalogue::CF_UNORDERED
                                : row.kind == K::repeated ? pycnova::catalogue::CF_REPEATED
                                                          : 0);
        if (error) {
            EXPECT_EQ(error.level, static_cast<std::int32_t>(order.level + 1));
        }
    }
    const std::string dims[] = {"time", "lat"};
    const std::size_t index[] = {0, 12};
    EXPECT_EQ(pycnova::cast_place_text(dims, index), "the cast at time 0, lat 12");
    EXPECT_EQ(pycnova::cast_place_text({}, {}), "");
    EXPECT_EQ(pycnova::cf_depth_sign("z", true, false).number, pycnova::catalogue::CF_DIRECTION);
    EXPECT_EQ(
        pycnova::cf_depth_sign("z", true, false).detail,
        "depth z: every value is at or below 0 and no attribute positive says whether it is a depth or a "
        "height: give z the attribute positive (\"down\" or \"up\")");
    EXPECT_FALSE(pycnova::cf_depth_sign("z", true, true));
    EXPECT_FALSE(pycnova::cf_depth_sign("z", false, false));
}

}  // namespace

// Which variables of a file are a cast's depth, salinity and temperature, and how the levels of its
// casts lie in them.
#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pycnova/ascii.hpp"
#include "pycnova/cf_inputs.hpp"
#include "pycnova/cf_names.hpp"
#include "pycnova/vertical.hpp"

namespace pycnova {

namespace {

constexpr std::size_t LATITUDE = 0, LONGITUDE = 1;

// The short names by which an input is found after its own name (CF_INPUTS), in the same order.
constexpr std::array<std::string_view, 3> SHORT_NAMES = {"z", "s", "t"};

// The standard names of a height, which points up where no positive attribute says otherwise.
constexpr std::array<std::string_view, 2> HEIGHT_STANDARD_NAMES = {"height", "altitude"};

// The units of a depth, compared trimmed and in lower case.
constexpr std::array<std::string_view, 5> METRES = {"m", "meter", "meters", "metre", "metres"};

// The text of attribute `name` of `v` trimmed of spaces, empty where it is absent or not text.
std::string text_of(const CfStoredVariable& v, std::string_view name) {
    const CfAttribute* a = cf_attribute(v, name);
    return a != nullptr && (a->type == CfType::text || a->type == CfType::string)
               ? std::string(trimmed(a->text))
               : std::string();
}

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_standard_name(std::size_t role, std::string_view standard) {
    for (const std::string_view name : CF_INPUT_STANDARD_NAMES[role])
        if (!name.empty() && standard == name) return true;
    return false;
}

std::string standard_names_text(std::size_t role) {
    std::string text;
    for (const std::string_view name : CF_INPUT_STANDARD_NAMES[role])
        if (!name.empty()) text += (text.empty() ? "standard_name " : " or ") + std::string(name);
    return text;
}

// The ways a sea pressure is found, for a message.
std::string pressure_text() {
    std::string text;
    for (const std::string_view name : CF_PRESSURE_STANDARD_NAMES)
        text += (text.empty() ? "standard_name " : " or ") + std::string(name);
    text += ", or a variable called ";
    for (std::size_t k = 0; k < CF_PRESSURE_NAMES.size(); ++k)
        text += (k == 0 ? "" : " or ") + std::string(CF_PRESSURE_NAMES[k]);
    return text;
}

// How a message tells the user to name a variable for `role`.
std::string naming_text(CfNaming naming, std::size_t role, std::string_view name) {
    const std::string key(CF_INPUTS[role].name);
    if (naming == CfNaming::option) return "--var " + key + "=" + std::string(name);
    // Appended piece by piece: GCC 12 takes `"'" + std::string(...)` for an overlapping copy.
    std::string text = "variables={'" + key + "': ";
    const bool placeholder = name == "NAME";
    if (!placeholder) text += '\'';
    text += name;
    if (!placeholder) text += '\'';
    text += '}';
    return text;
}

// The candidates for an input, each list a variable's places: those of its standard name, a depth's
// vertical axes, those whose names may name it, and those a refusal offers.
struct Found {
    std::vector<std::size_t> standard, vertical, named_from, offered;
};

struct Chooser {
    const CfFile& file;
    const CfRequest& request;
    CfChoice choice;

    bool failed() const { return static_cast<bool>(choice.error); }

    // Fails the choice with the catalogue's `number`, `words` its detail; the first failure stays.
    void fail(int number, std::string words) {
        if (failed()) return;
        choice.error = error_of(number, std::move(words));
    }

    const CfStoredVariable& var(std::size_t i) const { return file.variables[i]; }

    bool coordinate(const CfStoredVariable& v) const {
        return v.dims.size() == 1 && v.dims[0] < file.dimensions.size() &&
               file.dimensions[v.dims[0]].name == v.name;
    }

    // The names of `places` for a message, "none" where there are none; each of them that holds
    // no numbers (a variable of the input's standard name, which a refusal names too) marked.
    std::string names_of(const std::vector<std::size_t>& places) const {
        std::string text;
        for (const std::size_t i : places)
            text += (text.empty() ? "" : ", ") + var(i).name +
                    (cf_numeric(var(i).type) ? "" : " (holds no numbers)");
        return text.empty() ? "none" : text;
    }

    // Whether the file gives each cast's data mode, which chooses between X and X_ADJUSTED.
    bool has_data_mode() const {
        return std::any_of(file.variables.begin(), file.variables.end(),
                           [](const CfStoredVariable& v) { return v.name == CF_DATA_MODE; });
    }

    // The one of `found`, else a refusal; `how` says how they were found. Of X and X_ADJUSTED
    // alone, where the casts' data mode chooses between them, X (cf_quality finds the other).
    bool one(const std::vector<std::size_t>& found, std::size_t role, const std::string& how,
             std::size_t& out) {
        if (found.size() == 1) {
            out = found[0];
            return true;
        }
        if (found.size() == 2 && has_data_mode())
            for (std::size_t k = 0; k < 2; ++k)
                if (var(found[1 - k]).name == var(found[k]).name + std::string(CF_ADJUSTED_SUFFIX)) {
                    out = found[k];
                    return true;
                }
        if (found.size() > 1)
            fail(catalogue::CF_REFUSED, "more than one " + std::string(CF_INPUTS[role].name) + " variable (" +
                                            how + "): " + names_of(found) + "; name one with " +
                                            naming_text(request.naming, role, "NAME"));
        return found.size() > 1;
    }

    // The variable of `role`: named, else by its standard name, else by a depth's vertical axes,
    // else the first of those named from with its name or short name.
    std::size_t choose(std::size_t role, const Found& found, const std::string& how) {
        const std::vector<std::size_t>& others = found.offered;
        const std::string& named = request.names[role];
        const std::string key(CF_INPUTS[role].name);
        std::size_t out = 0;
        if (!named.empty()) {
            for (std::size_t i = 0; i < file.variables.size(); ++i) {
                if (var(i).name != named) continue;
                if (!cf_numeric(var(i).type))
                    fail(catalogue::CF_REFUSED, "variable \"" + named + "\" (" +
                                                    naming_text(request.naming, role, named) +
                                                    ") holds no numbers");
                else if (var(i).dims.empty())
                    fail(catalogue::CF_REFUSED, "variable \"" + named + "\" (" +
                                                    naming_text(request.naming, role, named) +
                                                    ") has no dimensions");
                return i;
            }
            fail(catalogue::CF_NO_VARIABLE, "no variable \"" + named + "\" (" +
                                                naming_text(request.naming, role, named) +
                                                "); variables: " + names_of(others));
            return 0;
        }
        if (one(found.standard, role, how, out) || failed()) return out;
        if (one(found.vertical, role, how, out) || failed()) return out;
        std::vector<std::size_t> by_name;
        for (const std::string_view name : {CF_INPUTS[role].name, SHORT_NAMES[role]})
            for (const std::size_t i : found.named_from)
                if (var(i).name == name) by_name.push_back(i);
        if (!by_name.empty()) return by_name[0];
        // The variables of the standard name that hold no numbers, which the message names too.
        std::vector<std::size_t> offered = others;
        for (std::size_t i = 0; i < file.variables.size(); ++i)
            if (!cf_numeric(var(i).type) && is_standard_name(role, text_of(var(i), "standard_name")))
                offered.push_back(i);
        fail(catalogue::CF_NO_VARIABLE, "no " + key + " variable (" + how +
                                            "); candidates: " + names_of(offered) + "; name one with " +
                                            naming_text(request.naming, role, "NAME"));
        return 0;
    }

    // Refuses one variable in two of the roles from `first` on (those chosen so far).
    void distinct(std::size_t first) {
        for (std::size_t a = first; a < 3 && !failed(); ++a)
            for (std::size_t b = a + 1; b < 3 && !failed(); ++b)
                if (choice.inputs[a] == choice.inputs[b])
                    fail(catalogue::CF_REFUSED,
                         var(choice.inputs[a]).name + " is chosen as both " + std::string(CF_INPUTS[a].name) +
                             " and " + std::string(CF_INPUTS[b].name) + ": name each with its own " +
                             (request.naming == CfNaming::option ? "--var" : "variables= key"));
    }

    void decode(std::size_t role) {
        if (failed()) return;
        CfDecodingResult d = cf_decoding(var(choice.inputs[role]), CF_INPUTS[role].name);
        if (d.error) fail(d.error.number, std::move(d.error.detail));
        choice.decodings[role] = std::move(d.decoding);
    }
};

}  // namespace

bool cf_numeric(CfType type) {
    switch (type) {
        case CfType::text:
        case CfType::string:
        case CfType::other:
            return false;
        default:
            return true;
    }
}

const CfAttribute* cf_attribute(const CfStoredVariable& v, std::string_view name) {
    for (const CfAttribute& a : v.attributes)
        if (a.name == name) return &a;
    return nullptr;
}

std::optional<std::size_t> cf_row_size(const CfFile& file, std::size_t place) {
    const CfStoredVariable& data = file.variables[place];
    if (data.dims.size() != 1) return std::nullopt;
    const std::string& sample = file.dimensions[data.dims[0]].name;
    for (std::size_t i = 0; i < file.variables.size(); ++i) {
        const CfStoredVariable& v = file.variables[i];
        const CfAttribute* by = cf_attribute(v, "sample_dimension");
        if (by != nullptr && by->type == CfType::text && by->text == sample && v.dims.size() == 1 &&
            cf_numeric(v.type))
            return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> cf_wod_flag(const CfFile& file, std::size_t place) {
    const CfStoredVariable& data = file.variables[place];
    const std::string name = data.name + "_WODflag";
    for (std::size_t i = 0; i < file.variables.size(); ++i)
        if (file.variables[i].name == name && file.variables[i].dims == data.dims &&
            cf_numeric(file.variables[i].type))
            return i;
    return std::nullopt;
}

std::optional<std::size_t> cf_wod_profile_flag(const CfFile& file, std::size_t place) {
    const std::optional<std::size_t> rows = cf_row_size(file, place);
    if (!rows) return std::nullopt;
    const std::string name = file.variables[place].name + "_WODprofileflag";
    for (std::size_t i = 0; i < file.variables.size(); ++i)
        if (file.variables[i].name == name && file.variables[i].dims == file.variables[*rows].dims &&
            cf_numeric(file.variables[i].type))
            return i;
    return std::nullopt;
}

CfChoice cf_choose_inputs(const CfFile& file, const CfRequest& request) {
    Chooser c{file, request, {}};
    std::array<std::vector<std::size_t>, 3> standard;
    std::vector<std::size_t> practical, vertical, data, axes;
    for (std::size_t i = 0; i < file.variables.size(); ++i) {
        const CfStoredVariable& v = file.variables[i];
        if (!cf_numeric(v.type) || v.dims.empty()) continue;
        const std::string name = text_of(v, "standard_name");
        const std::string positive = lower_case(text_of(v, "positive"));
        (c.coordinate(v) ? axes : data).push_back(i);
        if (name == CF_INPUT_STANDARD_NAMES[CF_SALINITY][0]) practical.push_back(i);
        for (std::size_t role = 0; role < standard.size(); ++role)
            if (is_standard_name(role, name)) standard[role].push_back(i);
        if (positive == "up" || positive == "down") vertical.push_back(i);
    }
    if (practical.size() == 1) standard[CF_SALINITY] = practical;  // practical salinity before any other
    // A depth of the standard name that is also a vertical axis is found once.
    std::erase_if(vertical, [&](std::size_t i) {
        return std::count(standard[CF_DEPTH].begin(), standard[CF_DEPTH].end(), i) > 0;
    });

    CfChoice& choice = c.choice;
    std::vector<std::size_t> every = data;
    every.insert(every.end(), axes.begin(), axes.end());
    for (const std::size_t role : {CF_SALINITY, CF_TEMPERATURE})
        if (!c.failed())
            choice.inputs[role] = c.choose(role, {standard[role], {}, data, data}, standard_names_text(role));
    c.distinct(CF_SALINITY);
    if (c.failed()) return choice;
    const CfStoredVariable& s = c.var(choice.inputs[CF_SALINITY]);
    const CfStoredVariable& t = c.var(choice.inputs[CF_TEMPERATURE]);
    // Salinity and temperature each along its own sample dimension, counted by its own row size
    // over one instance dimension: a ragged array of one row size per variable.
    const std::optional<std::size_t> s_rows = cf_row_size(file, choice.inputs[CF_SALINITY]);
    const std::optional<std::size_t> t_rows = cf_row_size(file, choice.inputs[CF_TEMPERATURE]);
    const auto instance = [&](std::optional<std::size_t> rows) { return c.var(*rows).dims[0]; };
    choice.rows_by_variable = t.dims != s.dims && s_rows && t_rows && instance(s_rows) == instance(t_rows);
    if (t.dims != s.dims && !choice.rows_by_variable) {
        c.fail(catalogue::CF_REFUSED,
               "salinity " + s.name + " and temperature " + t.name +
                   " are not over the same dimensions, nor each along a sample dimension counted by a row "
                   "size (sample_dimension) over the same casts");
        return choice;
    }

    // Depth: among the candidates, those over one of the data's dimensions or over all of them; for
    // one row size per variable, one along its own sample dimension counted over the same casts.
    const auto fits = [&](std::size_t i) {
        const CfStoredVariable& v = c.var(i);
        if (choice.rows_by_variable) {
            const std::optional<std::size_t> rows = cf_row_size(file, i);
            return rows && instance(rows) == instance(s_rows);
        }
        return v.dims == s.dims ||
               (v.dims.size() == 1 && std::count(s.dims.begin(), s.dims.end(), v.dims[0]) == 1);
    };
    const auto fitting = [&](std::vector<std::size_t> places) {
        std::erase_if(places, [&](std::size_t i) { return !fits(i); });
        return places;
    };
    // Where no variable is a depth by its standard name, as a vertical axis or by its names, the
    // vertical coordinate is a sea pressure.
    const std::vector<std::size_t> depths = fitting(standard[CF_DEPTH]), axes_z = fitting(vertical);
    const std::vector<std::size_t> fitting_every = fitting(every);
    const bool depth_named = std::any_of(fitting_every.begin(), fitting_every.end(), [&](std::size_t i) {
        return c.var(i).name == CF_INPUTS[CF_DEPTH].name || c.var(i).name == SHORT_NAMES[CF_DEPTH];
    });
    std::vector<std::size_t> pressures;
    for (const std::size_t i : fitting_every)
        if (one_of(CF_PRESSURE_STANDARD_NAMES, text_of(c.var(i), "standard_name"))) pressures.push_back(i);
    std::vector<std::size_t> pressure_named;
    for (const std::string_view name : CF_PRESSURE_NAMES)
        for (const std::size_t i : fitting_every)
            if (c.var(i).name == name) pressure_named.push_back(i);
    const std::string how =
        standard_names_text(CF_DEPTH) + ", or a Z axis with a positive attribute, or " + pressure_text();
    if (request.names[CF_DEPTH].empty() && depths.empty() && axes_z.empty() && !depth_named &&
        (!pressures.empty() || !pressure_named.empty())) {
        // The one of the standard name (more than one refused), else the first by name.
        if (!c.one(pressures, CF_DEPTH, how, choice.inputs[CF_DEPTH]) && !c.failed())
            choice.inputs[CF_DEPTH] = pressure_named[0];
    } else {
        choice.inputs[CF_DEPTH] = c.choose(CF_DEPTH, {depths, axes_z, fitting_every, fitting(axes)}, how);
    }
    c.distinct(CF_DEPTH);
    if (c.failed()) return choice;
    const CfStoredVariable& z = c.var(choice.inputs[CF_DEPTH]);
    if (!fits(choice.inputs[CF_DEPTH])) {
        c.fail(catalogue::CF_REFUSED,
               choice.rows_by_variable
                   ? "depth " + z.name + " is not along a sample dimension counted over the casts of " +
                         s.name + "'s row size"
                   : "depth " + z.name + " is over neither one of the dimensions of " + s.name +
                         " nor all of them");
        return choice;
    }
    // A depth without units is in metres, as a Dataset made in memory often leaves them out; a
    // pressure says its unit.
    const CfAttribute* given = cf_attribute(z, "units");
    const std::string units = text_of(z, "units");
    const std::optional<double> pascals = pascals_per(units);
    const bool pressure_named_so = one_of(CF_PRESSURE_STANDARD_NAMES, text_of(z, "standard_name"));
    if (pascals) {
        choice.pascals = *pascals;
    } else if (given == nullptr && pressure_named_so) {
        c.fail(catalogue::CF_REFUSED,
               "pressure " + z.name + " has no units: give it units (\"dbar\", \"Pa\", ...)");
        return choice;
    } else if (given != nullptr && !one_of(METRES, lower_case(units))) {
        c.fail(catalogue::CF_REFUSED,
               "depth " + z.name + " has units \"" + given->text + "\", not metres nor a unit of pressure");
        return choice;
    }
    for (const std::size_t role : {CF_DEPTH, CF_SALINITY, CF_TEMPERATURE}) c.decode(role);
    if (choice.pascals > 0.0) {  // a sea pressure points down, whatever its attributes
        choice.direction_given = true;
        return choice;
    }
    const std::string positive = lower_case(text_of(z, "positive"));
    const bool height = one_of(HEIGHT_STANDARD_NAMES, text_of(z, "standard_name"));
    choice.decodings[CF_DEPTH].negate = positive == "up" || (positive.empty() && height);
    choice.direction_given = positive == "up" || positive == "down" || height;
    return choice;
}

CfQuality cf_quality(const CfFile& file, const CfChoice& choice) {
    CfQuality quality;
    const CfStoredVariable& s = file.variables[choice.inputs[CF_SALINITY]];
    const auto named = [&](const std::string& name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < file.variables.size(); ++i)
            if (file.variables[i].name == name) return i;
        return std::nullopt;
    };
    for (std::size_t i = 0; i < file.variables.size(); ++i) {
        const CfStoredVariable& v = file.variables[i];
        if (v.name != CF_DATA_MODE || v.type != CfType::text || v.dims.empty()) continue;
        const auto at = std::find(s.dims.begin(), s.dims.end(), v.dims[0]);
        if (at != s.dims.end() && v.dims.size() == 1) {
            quality.data_mode = i;
            quality.cast_axis = static_cast<std::size_t>(at - s.dims.begin());
        }
    }
    for (std::size_t role = 0; role < 3; ++role) {
        const CfStoredVariable& x = file.variables[choice.inputs[role]];
        const auto alike = [&](const std::string& name, bool flags) -> std::optional<std::size_t> {
            const std::optional<std::size_t> found = named(name);
            if (!found) return std::nullopt;
            const CfStoredVariable& v = file.variables[*found];
            const bool typed = cf_numeric(v.type) || (flags && v.type == CfType::text);
            return typed && v.dims == x.dims ? found : std::nullopt;
        };
        const std::string adjusted = x.name + std::string(CF_ADJUSTED_SUFFIX);
        if (quality.data_mode) quality.adjusted[role] = alike(adjusted, false);
        quality.flags[role] = alike(x.name + std::string(CF_FLAG_SUFFIX), true);
        // Else the first of its ancillary variables that gives flag_values with flag_meanings.
        std::istringstream ancillary(text_of(x, "ancillary_variables"));
        for (std::string name; !quality.flags[role] && ancillary >> name;)
            if (const auto at = alike(name, true);
                at && cf_attribute(file.variables[*at], "flag_values") != nullptr &&
                !text_of(file.variables[*at], "flag_meanings").empty())
                quality.flags[role] = at;
        if (quality.adjusted[role])
            quality.adjusted_flags[role] = alike(adjusted + std::string(CF_FLAG_SUFFIX), true);
        // The flags accepted by their meanings, where the flag variable gives them.
        if (quality.flags[role]) {
            const CfStoredVariable& f = file.variables[*quality.flags[role]];
            if (const CfAttribute* values = cf_attribute(f, "flag_values"); values != nullptr)
                quality.accepted[role] = accepted_by_meaning(values->numbers, text_of(f, "flag_meanings"));
        }
    }
    return quality;
}

CfAxisKind cf_axis_kind(const CfStoredVariable& v) {
    const std::string standard = text_of(v, "standard_name"), letter = text_of(v, "axis");
    const std::string units = lower_case(text_of(v, "units"));
    for (const std::size_t k : {LATITUDE, LONGITUDE}) {
        const CfAxis& axis = CF_POSITION_AXES[k];
        const CfAxisKind kind = k == LATITUDE ? CfAxisKind::latitude : CfAxisKind::longitude;
        const bool degrees = units.empty() || units.starts_with("degree") ||
                             std::find(axis.units.begin(), axis.units.end(), units) != axis.units.end();
        if (standard == CF_POSITIONS[k].standard_name) return kind;
        if (standard == (k == LATITUDE ? "projection_y_coordinate" : "projection_x_coordinate"))
            return CfAxisKind::projected;
        if (letter == axis.axis) return degrees ? kind : CfAxisKind::projected;
        if (std::find(axis.units.begin(), axis.units.end(), units) != axis.units.end()) return kind;
    }
    return CfAxisKind::none;
}

std::string cf_projected_text(const CfStoredVariable& v) {
    const std::string standard = text_of(v, "standard_name"), units = text_of(v, "units");
    std::string text = v.name + " is ";
    text += standard.empty() ? "axis " + text_of(v, "axis") : standard;
    return text + (units.empty() ? "" : " in " + units);
}

CfLayout cf_layout(const CfFile& file, const CfChoice& choice) {
    CfLayout layout;
    const CfStoredVariable& s = file.variables[choice.inputs[CF_SALINITY]];
    const CfStoredVariable& z = file.variables[choice.inputs[CF_DEPTH]];
    for (const std::size_t dim : s.dims) layout.shape.push_back(file.dimensions[dim].length);

    // One row size per variable: each input's own, and its quality flags where it has them.
    if (choice.rows_by_variable) {
        layout.kind = CfLayout::Kind::ragged_by_variable;
        for (const std::size_t role : {CF_DEPTH, CF_SALINITY, CF_TEMPERATURE}) {
            layout.row_sizes[role] = *cf_row_size(file, choice.inputs[role]);
            layout.flags[role] = cf_wod_flag(file, choice.inputs[role]);
            layout.profile_flags[role] = cf_wod_profile_flag(file, choice.inputs[role]);
        }
        layout.row_size = layout.row_sizes[CF_DEPTH];
        layout.profiles = file.dimensions[file.variables[layout.row_size].dims[0]].length;
        layout.shape = {file.dimensions[z.dims[0]].length};
        return layout;
    }
    // A contiguous ragged array: the data along a sample dimension that a row size counts.
    if (s.dims.size() == 1) {
        const std::string& sample = file.dimensions[s.dims[0]].name;
        for (std::size_t i = 0; i < file.variables.size(); ++i) {
            const CfStoredVariable& v = file.variables[i];
            const CfAttribute* by = cf_attribute(v, "sample_dimension");
            if (by != nullptr && by->type == CfType::text) {
                const bool named = std::any_of(file.dimensions.begin(), file.dimensions.end(),
                                               [&](const CfDimension& d) { return d.name == by->text; });
                if (!named) {
                    layout.error =
                        error_of(catalogue::CF_REFUSED, "row size " + v.name + ": its sample_dimension \"" +
                                                            by->text + "\" names no dimension");
                    return layout;
                }
                if (by->text != sample) continue;
                layout.kind = CfLayout::Kind::ragged;
                layout.row_size = i;
                if (v.dims.size() != 1 || !cf_numeric(v.type)) {
                    layout.error = error_of(catalogue::CF_REFUSED,
                                            "row size " + v.name + " is not one count per profile");
                    return layout;
                }
                layout.profiles = file.dimensions[v.dims[0]].length;
            } else if (const CfAttribute* indexed = cf_attribute(v, "instance_dimension");
                       indexed != nullptr && indexed->type == CfType::text && !indexed->text.empty() &&
                       v.dims == s.dims) {
                // An index along the data's own dimension; one along the profiles' (the station or
                // trajectory of each profile, of time series or trajectories of profiles) is carried.
                layout.error = error_of(
                    catalogue::CF_REFUSED,
                    "an indexed ragged array (" + v.name + ":instance_dimension along " + sample +
                        ") is not read: pycnova reads profiles, time series of profiles and "
                        "trajectories of profiles as orthogonal or incomplete multidimensional arrays "
                        "and as contiguous ragged arrays (a row size with sample_dimension)");
                return layout;
            }
        }
        if (layout.kind == CfLayout::Kind::ragged) return layout;
    }
    for (std::size_t a = 0; a < s.dims.size(); ++a) {
        const std::string& name = file.dimensions[s.dims[a]].name;
        const auto found = std::find_if(file.variables.begin(), file.variables.end(),
                                        [&](const CfStoredVariable& v) { return v.name == name; });
        if (found == file.variables.end()) continue;
        switch (cf_axis_kind(*found)) {
            case CfAxisKind::latitude:
                layout.lat_axis = a;
                break;
            case CfAxisKind::longitude:
                layout.lon_axis = a;
                break;
            case CfAxisKind::projected:
                if (layout.not_geographic.empty()) layout.not_geographic = cf_projected_text(*found);
                break;
            case CfAxisKind::none:
                break;
        }
    }
    layout.z_full = z.dims == s.dims && s.dims.size() > 1;
    if (layout.z_full)
        layout.depth_axis =
            s.dims.size() - 1;  // the element dimension of an incomplete multidimensional array
    else
        layout.depth_axis =
            static_cast<std::size_t>(std::find(s.dims.begin(), s.dims.end(), z.dims[0]) - s.dims.begin());
    return layout;
}

std::string cf_row_size_text(std::string_view cast, std::string_view name, long long own,
                             std::string_view depth_rows, std::size_t length) {
    if (own < 0) return "row size " + std::string(name) + " has a negative count";
    if (depth_rows.empty() || static_cast<unsigned long long>(own) <= length) return {};
    return std::string(cast) + ": row size " + std::string(name) + " counts " + std::to_string(own) +
           " levels where " + std::string(depth_rows) + " counts " + std::to_string(length);
}

std::string cf_rows_beyond_text(std::string_view rows, std::string_view name) {
    return "the row sizes of " + std::string(rows) + " count more levels than " + std::string(name) +
           " holds";
}

std::optional<CfCastPositions> cf_cast_positions(const CfFile& file, const CfChoice& choice,
                                                 const CfLayout& layout) {
    const CfStoredVariable& s = file.variables[choice.inputs[CF_SALINITY]];
    if (layout.kind != CfLayout::Kind::grid || s.dims.size() != 2 || layout.error) return std::nullopt;
    CfCastPositions found;
    found.cast_axis = layout.depth_axis == 0 ? 1 : 0;
    const std::vector<std::size_t> over = {s.dims[found.cast_axis]};
    std::array<std::optional<std::size_t>, 2> at;
    for (std::size_t i = 0; i < file.variables.size(); ++i) {
        const CfStoredVariable& v = file.variables[i];
        if (v.dims != over) continue;
        for (const std::size_t k : {LATITUDE, LONGITUDE})
            if (!at[k] && cf_numeric(v.type) && text_of(v, "standard_name") == CF_POSITIONS[k].standard_name)
                at[k] = i;
        if (v.name == CF_POSITION_FLAGS && (v.type == CfType::text || cf_numeric(v.type))) found.flags = i;
    }
    if (!at[LATITUDE] || !at[LONGITUDE]) return std::nullopt;
    found.lat = *at[LATITUDE];
    found.lon = *at[LONGITUDE];
    return found;
}

}  // namespace pycnova

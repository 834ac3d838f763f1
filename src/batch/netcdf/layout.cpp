// Finding the variables of a NetCDF input and their layout. A variable is found by its CF
// standard_name (depth also as a Z axis, by its positive attribute), or by the name --var gives.
#include "batch/netcdf/layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "batch/options.hpp"
#include "pycnova/ascii.hpp"
#include "pycnova/cf_names.hpp"

namespace batch::nc {

using pycnova::lower_case;
using pycnova::trimmed;

namespace {

// The inputs' places in the core's tables.
constexpr std::size_t DEPTH = 0, SALINITY = 1, TEMPERATURE = 2;
constexpr std::size_t LATITUDE = 0, LONGITUDE = 1;

// The type's default fill value, which marks a value never written where no _FillValue is given;
// bytes have none (the User Guide).
bool default_fill(nc_type type, double& fill) {
    switch (type) {
        case NC_SHORT:
            fill = NC_FILL_SHORT;
            return true;
        case NC_USHORT:
            fill = NC_FILL_USHORT;
            return true;
        case NC_INT:
            fill = NC_FILL_INT;
            return true;
        case NC_UINT:
            fill = NC_FILL_UINT;
            return true;
        case NC_INT64:
            fill = static_cast<double>(NC_FILL_INT64);
            return true;
        case NC_UINT64:
            fill = static_cast<double>(NC_FILL_UINT64);
            return true;
        case NC_FLOAT:
            fill = static_cast<double>(NC_FILL_FLOAT);
            return true;
        case NC_DOUBLE:
            fill = NC_FILL_DOUBLE;
            return true;
        default:
            return false;
    }
}

double type_bits(nc_type type) {
    switch (type) {
        case NC_BYTE:
            return 256.0;
        case NC_SHORT:
            return 65536.0;
        case NC_INT:
            return 4294967296.0;
        default:
            return 0.0;
    }
}

Values values_of(int ncid, const Variable& var) {
    Values v;
    v.var = var;
    if (lower_case(text_attribute(ncid, var.id, "_Unsigned")) == "true") v.wrap = type_bits(var.type);
    const auto stored = [&](std::vector<double> values) {
        for (double& x : values)
            if (v.wrap > 0.0 && x < 0.0) x += v.wrap;
        return values;
    };
    if (const auto scale = number_attribute(ncid, var.id, "scale_factor"); !scale.empty()) {
        v.scaled = true;
        v.scale = scale[0];
    }
    if (const auto add = number_attribute(ncid, var.id, "add_offset"); !add.empty()) {
        v.offset = true;
        v.add = add[0];
    }
    const auto fill = stored(number_attribute(ncid, var.id, "_FillValue"));
    double fill_value = 0.0;
    if (!fill.empty())
        v.missing.push_back(fill[0]);
    else if (default_fill(var.type, fill_value))
        v.missing.push_back(fill_value);
    for (const double m : stored(number_attribute(ncid, var.id, "missing_value"))) v.missing.push_back(m);
    const auto range = stored(number_attribute(ncid, var.id, "valid_range"));
    const auto low = stored(number_attribute(ncid, var.id, "valid_min"));
    const auto high = stored(number_attribute(ncid, var.id, "valid_max"));
    if (range.size() == 2) {
        v.lowest = range[0];
        v.highest = range[1];
    } else if (!low.empty() || !high.empty()) {
        if (!low.empty()) v.lowest = low[0];
        if (!high.empty()) v.highest = high[0];
    } else if (!fill.empty() && fill[0] > 0.0) {
        v.highest = std::nextafter(fill[0], -std::numeric_limits<double>::infinity());
    } else if (!fill.empty() && fill[0] < 0.0) {
        v.lowest = std::nextafter(fill[0], std::numeric_limits<double>::infinity());
    }
    return v;
}

// The standard names of input `k` (depth, salinity, temperature): whether `standard` is one, and
// how a message names them.
bool is_standard_name(std::size_t k, const std::string& standard) {
    for (const std::string_view name : pycnova::CF_INPUT_STANDARD_NAMES[k])
        if (!name.empty() && standard == name) return true;
    return false;
}

// Whether coordinate `id` is the axis of position `k` (latitude, longitude): by its standard name,
// its axis letter or its units.
bool is_position_axis(int ncid, int id, std::size_t k) {
    const std::string units = lower_case(trimmed(text_attribute(ncid, id, "units")));
    const pycnova::CfAxis& axis = pycnova::CF_POSITION_AXES[k];
    return trimmed(text_attribute(ncid, id, "standard_name")) == pycnova::CF_POSITIONS[k].standard_name ||
           trimmed(text_attribute(ncid, id, "axis")) == axis.axis ||
           std::find(axis.units.begin(), axis.units.end(), units) != axis.units.end();
}

std::string standard_names_text(std::size_t k) {
    std::string text;
    for (const std::string_view name : pycnova::CF_INPUT_STANDARD_NAMES[k])
        if (!name.empty()) text += (text.empty() ? "standard_name " : " or ") + std::string(name);
    return text;
}

struct Candidates {
    std::vector<Variable> found;
    std::string what;  // "salinity"
    std::string how;   // how it is found, for the message
};

std::string names_of(const std::vector<Variable>& variables) {
    std::string text;
    for (const Variable& v : variables) text += (text.empty() ? "" : ", ") + v.name;
    return text.empty() ? "none" : text;
}

// The one variable of `c`, the one --var names, or a failure with the candidates `others`.
Variable choose(int ncid, const Candidates& c, const std::string& named,
                const std::vector<Variable>& others) {
    if (!named.empty()) {
        int id = -1;
        if (nc_inq_varid(ncid, named.c_str(), &id) != NC_NOERR)
            throw FileError("no variable \"" + named + "\" (--var " + c.what + "=" + named +
                          "); variables: " + names_of(others));
        Variable v = variable(ncid, id);
        if (!is_numeric(v.type))
            throw FileError("variable \"" + named + "\" (--var " + c.what + ") holds no numbers");
        return v;
    }
    if (c.found.size() == 1) return c.found[0];
    if (c.found.empty())
        throw FileError("no " + c.what + " variable (" + c.how + "); candidates: " + names_of(others) +
                      "; name one with --var " + c.what + "=NAME");
    throw FileError("more than one " + c.what + " variable (" + c.how + "): " + names_of(c.found) +
                  "; name one with --var " + c.what + "=NAME");
}

}  // namespace

void read_stored(int ncid, const Values& v, const std::size_t* start, const std::size_t* count, double* out) {
    check(nc_get_vara_double(ncid, v.var.id, start, count, out), "reading " + v.var.name);
}

void read_values(int ncid, const Values& v, const std::size_t* start, const std::size_t* count, std::size_t n,
                 double* out) {
    if (n == 0) return;
    read_stored(ncid, v, start, count, out);
    for (std::size_t i = 0; i < n; ++i) out[i] = unpacked(v, out[i]);
}

Layout find_layout(int ncid, const VariableNames& names) {
    int count = 0;
    check(nc_inq_nvars(ncid, &count), "the variables");
    Candidates salinity{{}, "salinity", standard_names_text(SALINITY)};
    Candidates temperature{{}, "temperature", standard_names_text(TEMPERATURE)};
    Candidates depth{{}, "depth", standard_names_text(DEPTH) + ", or a Z axis with a positive attribute"};
    std::vector<Variable> data, axes;  // the candidates a message offers
    std::vector<Variable> practical;
    for (int id = 0; id < count; ++id) {
        Variable v = variable(ncid, id);
        if (!is_numeric(v.type) || v.dims.empty()) continue;
        const std::string standard(trimmed(text_attribute(ncid, id, "standard_name")));
        const std::string positive = lower_case(trimmed(text_attribute(ncid, id, "positive")));
        const bool coordinate = v.dims.size() == 1 && dimension_name(ncid, v.dims[0]) == v.name;
        (coordinate ? axes : data).push_back(v);
        if (standard == pycnova::CF_INPUT_STANDARD_NAMES[SALINITY][0]) practical.push_back(v);
        if (is_standard_name(SALINITY, standard)) salinity.found.push_back(v);
        if (is_standard_name(TEMPERATURE, standard)) temperature.found.push_back(v);
        if (is_standard_name(DEPTH, standard) || positive == "up" || positive == "down")
            depth.found.push_back(v);
    }
    if (practical.size() == 1) salinity.found = practical;  // practical salinity before any other

    Layout layout;
    layout.s = values_of(ncid, choose(ncid, salinity, names.salinity, data));
    layout.t = values_of(ncid, choose(ncid, temperature, names.temperature, data));
    const Variable& s = layout.s.var;
    if (layout.t.var.dims != s.dims)
        throw FileError("salinity " + s.name + " and temperature " + layout.t.var.name +
                      " are not over the same dimensions");
    for (const int dim : s.dims) layout.shape.push_back(dimension_length(ncid, dim));

    // Depth: among the candidates, those over one of the data's dimensions or over all of them.
    const auto fits = [&](const Variable& v) {
        return v.dims == s.dims ||
               (v.dims.size() == 1 && std::count(s.dims.begin(), s.dims.end(), v.dims[0]) == 1);
    };
    std::erase_if(depth.found, [&](const Variable& v) { return !fits(v); });
    std::vector<Variable> fitting = axes;
    std::erase_if(fitting, [&](const Variable& v) { return !fits(v); });
    layout.z = values_of(ncid, choose(ncid, depth, names.depth, fitting));
    const Variable& z = layout.z.var;
    if (!fits(z))
        throw FileError("depth " + z.name + " is over neither one of the dimensions of " + s.name +
                      " nor all of them");
    const std::string units = lower_case(trimmed(text_attribute(ncid, z.id, "units")));
    if (units != "m" && units != "meter" && units != "meters" && units != "metre" && units != "metres")
        throw FileError("depth " + z.name + " has units \"" + text_attribute(ncid, z.id, "units") +
                      "\", not metres");
    layout.z.negate = lower_case(trimmed(text_attribute(ncid, z.id, "positive"))) == "up";

    // A contiguous ragged array: the data along a sample dimension that a row size counts.
    if (s.dims.size() == 1) {
        const std::string sample = dimension_name(ncid, s.dims[0]);
        for (int id = 0; id < count; ++id) {
            if (text_attribute(ncid, id, "sample_dimension") == sample) {
                layout.kind = Layout::Kind::ragged;
                layout.row_size = variable(ncid, id);
                if (layout.row_size.dims.size() != 1 || !is_numeric(layout.row_size.type))
                    throw FileError("row size " + layout.row_size.name + " is not one count per profile");
                layout.profiles = dimension_length(ncid, layout.row_size.dims[0]);
            } else if (text_attribute(ncid, id, "instance_dimension").size() > 0 &&
                       has_attribute(ncid, id, "instance_dimension")) {
                throw FileError("an indexed ragged array (" + variable(ncid, id).name +
                              ":instance_dimension) is not read: write the profiles contiguously");
            }
        }
        if (layout.kind == Layout::Kind::ragged) return layout;
    }
    for (std::size_t a = 0; a < s.dims.size(); ++a) {
        int id = -1;
        if (nc_inq_varid(ncid, dimension_name(ncid, s.dims[a]).c_str(), &id) != NC_NOERR) continue;
        if (is_position_axis(ncid, id, LATITUDE)) layout.lat_axis = a;
        if (is_position_axis(ncid, id, LONGITUDE)) layout.lon_axis = a;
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

std::vector<double> axis_values(int ncid, const Layout& layout, std::size_t axis) {
    int id = -1;
    const std::string name = dimension_name(ncid, layout.s.var.dims[axis]);
    check(nc_inq_varid(ncid, name.c_str(), &id), name);
    std::vector<double> values(layout.shape[axis]);
    const std::size_t start = 0, count = values.size();
    read_values(ncid, values_of(ncid, variable(ncid, id)), &start, &count, count, values.data());
    return values;
}

}  // namespace batch::nc

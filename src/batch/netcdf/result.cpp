// Defining a NetCDF result and copying the input's coordinates into it.
#include "batch/netcdf/result.hpp"

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "batch/options.hpp"
#include "pycnova/cf_names.hpp"
#include "pycnova/vertical.hpp"

namespace batch::nc {

void put_text(int ncid, int varid, const char* name, std::string_view text) {
    if (text.empty()) return;
    check(nc_put_att_text(ncid, varid, name, text.size(), text.data()), std::string("attribute ") + name);
}

namespace {

// The input's dimensions that the result's quantities are over: the data's, or depth's where each
// input has its own row size.
std::vector<int> result_over(const Layout& layout) {
    return layout.kind == Layout::Kind::ragged_by_variable ? layout.z.var.dims : layout.s.var.dims;
}

// The words of the geopotential anomaly, which the core's table leaves to each client.
constexpr std::string_view GEOPOTENTIAL_COMMENT =
    "specific-volume anomaly integrated over pressure by the trapezoid rule upward from the reference level, "
    "over the column's valid levels";

void copy_attributes(int in, int invar, int out, int outvar, const std::set<std::string>& except) {
    int count = 0;
    check(nc_inq_varnatts(in, invar, &count), "attributes");
    for (int k = 0; k < count; ++k) {
        char name[NC_MAX_NAME + 1] = {};
        check(nc_inq_attname(in, invar, k, name), "an attribute");
        if (except.count(name) > 0) continue;
        // An attribute the result's format cannot hold (a netCDF-4 type in a classic file) is left out.
        (void)nc_copy_att(in, invar, name, out, outvar);
    }
}

int define_dimension(int in, int dim, Output& out) {
    if (const auto it = out.dims.find(dim); it != out.dims.end()) return it->second;
    int unlimited[NC_MAX_DIMS] = {};
    int n = 0;
    check(nc_inq_unlimdims(in, &n, unlimited), "the unlimited dimensions");
    const bool is_unlimited = std::find(unlimited, unlimited + n, dim) != unlimited + n;
    const std::string name = dimension_name(in, dim);
    int id = -1;
    check(nc_def_dim(out.id, name.c_str(), is_unlimited ? NC_UNLIMITED : dimension_length(in, dim), &id),
          "dimension " + name);
    out.dims[dim] = id;
    return id;
}

std::vector<int> result_dims(int in, const std::vector<int>& dims, Output& out) {
    std::vector<int> ids;
    ids.reserve(dims.size());
    for (const int d : dims) ids.push_back(define_dimension(in, d, out));
    return ids;
}

void copy_variable(int in, const Variable& v, Output& out) {
    if (out.copied.count(v.id) > 0) return;
    if (v.type > NC_STRING) return;  // user-defined types are not coordinates
    const std::vector<int> dims = result_dims(in, v.dims, out);
    int id = -1;
    const std::string name = pycnova::carried_name(v.name, pycnova::CF_QUANTITIES, pycnova::CF_VELOCITIES);
    check(nc_def_var(out.id, name.c_str(), v.type, static_cast<int>(dims.size()), dims.data(), &id),
          "variable " + name);
    copy_attributes(in, v.id, out.id, id, {});
    out.copied[v.id] = id;
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The variables that locate the data: the coordinate variables of its dimensions, depth, those its
// coordinates attribute names, the row size, the profiles' identifiers, and the bounds of these.
std::vector<int> coordinates(int in, const Layout& layout) {
    std::vector<int> ids{layout.z.var.id};
    const auto by_name = [&](const std::string& name) {
        int id = -1;
        if (nc_inq_varid(in, name.c_str(), &id) == NC_NOERR) ids.push_back(id);
    };
    std::vector<int> dims = result_over(layout);
    if (layout.kind != Layout::Kind::grid) {
        ids.push_back(layout.row_size.id);
        dims.push_back(layout.row_size.dims[0]);
    }
    int count = 0;
    check(nc_inq_nvars(in, &count), "the variables");
    // The index of each profile's station or trajectory (instance_dimension), and so the instances'
    // identities too.
    for (int id = 0; id < count && layout.kind == Layout::Kind::ragged; ++id) {
        const std::string instance = text_attribute(in, id, "instance_dimension");
        int dim = -1;
        if (instance.empty() || variable(in, id).dims != layout.row_size.dims ||
            nc_inq_dimid(in, instance.c_str(), &dim) != NC_NOERR)
            continue;
        ids.push_back(id);
        dims.push_back(dim);
    }
    for (const int d : dims) by_name(dimension_name(in, d));
    for (const Values* v : {&layout.s, &layout.t})
        for (const std::string& name : words(text_attribute(in, v->var.id, "coordinates"))) by_name(name);
    for (int id = 0; id < count; ++id) {
        const Variable v = variable(in, id);
        // Of one row size per variable, every variable along the casts is carried (their positions,
        // times and identities) but the row sizes of the other inputs' sample dimensions.
        const bool of_casts = layout.kind == Layout::Kind::ragged_by_variable && !v.dims.empty() &&
                              v.dims[0] == layout.row_size.dims[0] &&
                              text_attribute(in, id, "sample_dimension").empty();
        if (of_casts) ids.push_back(id);
        if (of_casts || text_attribute(in, id, "cf_role").empty()) continue;
        if (!v.dims.empty() && std::find(dims.begin(), dims.end(), v.dims[0]) != dims.end())
            ids.push_back(id);
    }
    // A profiling float's casts: every variable along the cast dimension and not over the levels
    // (its platform, cycle, direction, time, position and their flags), with its attributes.
    if (layout.quality && !layout.modes.empty()) {
        const int cast = layout.s.var.dims[layout.cast_axis], level = layout.s.var.dims[layout.depth_axis];
        for (int id = 0; id < count; ++id) {
            const Variable v = variable(in, id);
            if (!v.dims.empty() && v.dims[0] == cast &&
                std::find(v.dims.begin(), v.dims.end(), level) == v.dims.end())
                ids.push_back(id);
        }
    }
    for (std::size_t k = 0; k < ids.size(); ++k) {
        const std::string bounds = text_attribute(in, ids[k], "bounds");
        if (!bounds.empty()) by_name(bounds);
    }
    std::vector<int> unique;
    for (const int id : ids)
        if (std::find(unique.begin(), unique.end(), id) == unique.end() && id != layout.s.var.id &&
            id != layout.t.var.id)
            unique.push_back(id);
    return unique;
}

}  // namespace

void define_quantities(int ncid, const std::vector<int>& dims, const std::string& coordinates,
                       const Options& options, int (&ids)[QUANTITIES]) {
    for (std::size_t q = 0; q < QUANTITIES; ++q) {
        const pycnova::CfVariable& quantity = pycnova::CF_QUANTITIES[q];
        const std::string name(quantity.name);
        int& id = ids[q];
        check(nc_def_var(ncid, name.c_str(), NC_DOUBLE, static_cast<int>(dims.size()), dims.data(), &id),
              "variable " + name);
        put_text(ncid, id, "units", quantity.units);
        std::string_view long_name = quantity.long_name, comment = quantity.comment;
        if (q == QUANTITIES - 1) {
            long_name = options.profile.reference_depth
                            ? "geopotential anomaly relative to the reference depth"
                        : options.profile.reference_pressure
                            ? "geopotential anomaly relative to the reference pressure"
                            : "geopotential anomaly relative to the deepest valid level";
            comment = GEOPOTENTIAL_COMMENT;
        }
        put_text(ncid, id, "long_name", long_name);
        put_text(ncid, id, "standard_name", quantity.standard_name);
        put_text(ncid, id, "comment", comment);
        put_text(ncid, id, "coordinates", coordinates);
        const double fill = RESULT_FILL;
        check(nc_put_att_double(ncid, id, "_FillValue", NC_DOUBLE, 1, &fill), "_FillValue");
        if (q == QUANTITIES - 1 && options.profile.reference_depth) {
            const double depth = *options.profile.reference_depth;
            check(nc_put_att_double(ncid, id, "reference_depth", NC_DOUBLE, 1, &depth), "reference_depth");
            put_text(ncid, id, "reference_depth_units", "m");
        }
        if (q == QUANTITIES - 1 && options.profile.reference_pressure) {
            const double dbar = *options.profile.reference_pressure / pycnova::PASCALS_PER_DECIBAR;
            check(nc_put_att_double(ncid, id, "reference_pressure", NC_DOUBLE, 1, &dbar),
                  "reference_pressure");
            put_text(ncid, id, "reference_pressure_units", "dbar");
        }
    }
}

void put_run_attributes(int ncid, const Options& options, const std::string& history_before) {
    put_text(ncid, NC_GLOBAL, "Conventions", "CF-1.8");
    std::string history = options.command_line;
    if (!history_before.empty()) history += "\n" + history_before;
    put_text(ncid, NC_GLOBAL, "history", history);
    put_text(ncid, NC_GLOBAL, "source", "pycnova-batch " PYCNOVA_VERSION);
}

namespace {

// The ancillary_variables of the variables carried that the result holds: of one row size per
// variable, the flags stay behind with the inputs, and no attribute names them.
void prune_ancillaries(int in, const Output& out) {
    for (const auto& [from, to] : out.copied) {
        const std::string given = text_attribute(in, from, "ancillary_variables");
        if (given.empty()) continue;
        std::string kept;
        for (const std::string& name : words(given)) {
            int id = -1;
            if (nc_inq_varid(out.id, name.c_str(), &id) == NC_NOERR) kept += (kept.empty() ? "" : " ") + name;
        }
        if (kept.empty())
            check(nc_del_att(out.id, to, "ancillary_variables"), "attribute ancillary_variables");
        else
            put_text(out.id, to, "ancillary_variables", kept);
    }
}

}  // namespace

void define_output(int in, const Layout& layout, const Options& options, Output& out) {
    int old_fill = 0;
    check(nc_set_fill(out.id, NC_NOFILL, &old_fill), "the result");
    for (const int id : coordinates(in, layout)) copy_variable(in, variable(in, id), out);
    if (layout.kind == Layout::Kind::ragged_by_variable) prune_ancillaries(in, out);

    const std::vector<int> dims = result_dims(in, result_over(layout), out);
    const std::string coordinates_text = text_attribute(in, layout.s.var.id, "coordinates");
    define_quantities(out.id, dims, coordinates_text, options, out.quantities);

    if (options.velocities) {
        // The core's names and words, as the Python package's grid velocities have them.
        const char* comment =
            options.equator == pycnova::Equator::beta
                ? "from the horizontal gradient of geopotential_anomaly on the sphere at each level: u = -(1/f) dD/dy, "
                  "v = (1/f) dD/dx, centred differences where both neighbours have an anomaly, one-sided where one "
                  "has; within 4 degrees of the equator u blended with the beta-plane's -(1/beta) d2D/dy2 by the "
                  "weight cos(22.5 lat)^2, v none within 2 degrees; longitude wrapped on a global grid"
                : "from the horizontal gradient of geopotential_anomaly on the sphere at each level: u = -(1/f) dD/dy, "
                  "v = (1/f) dD/dx, centred differences where both neighbours have an anomaly, one-sided where one "
                  "has; none within 2 degrees of the equator; longitude wrapped on a global grid";
        for (int* id : {&out.u, &out.v}) {
            const pycnova::CfVariable& velocity = pycnova::CF_VELOCITIES[id == &out.u ? 0 : 1];
            check(nc_def_var(out.id, std::string(velocity.name).c_str(), NC_DOUBLE,
                             static_cast<int>(dims.size()), dims.data(), id),
                  "variable u, v");
            put_text(out.id, *id, "units", velocity.units);
            put_text(out.id, *id, "long_name", velocity.long_name);
            put_text(out.id, *id, "comment", comment);
            put_text(out.id, *id, "coordinates", coordinates_text);
            const double fill = RESULT_FILL;
            check(nc_put_att_double(out.id, *id, "_FillValue", NC_DOUBLE, 1, &fill), "_FillValue");
        }
    }

    copy_attributes(in, NC_GLOBAL, out.id, NC_GLOBAL, {"Conventions", "history", "source"});
    put_run_attributes(out.id, options, text_attribute(in, NC_GLOBAL, "history"));
    check(nc_enddef(out.id), "the result");
}

void copy_coordinates(int in, const Output& out) {
    constexpr std::size_t PIECE = std::size_t{1} << 20;  // values at a time
    std::vector<unsigned char> buffer;
    for (const auto& [from, to] : out.copied) {
        const Variable v = variable(in, from);
        std::size_t size = 0;
        check(nc_inq_type(in, v.type, nullptr, &size), v.name);
        std::vector<std::size_t> shape, start(v.dims.size(), 0);
        for (const int d : v.dims) shape.push_back(dimension_length(in, d));
        if (shape.empty()) {
            buffer.resize(size);
            check(nc_get_var(in, from, buffer.data()), "reading " + v.name);
            check(nc_put_var(out.id, to, buffer.data()), "writing " + v.name);
            if (v.type == NC_STRING) (void)nc_free_string(1, reinterpret_cast<char**>(buffer.data()));
            continue;
        }
        std::size_t row = 1;
        for (std::size_t k = 1; k < shape.size(); ++k) row *= shape[k];
        const std::size_t rows = std::max<std::size_t>(1, PIECE / std::max<std::size_t>(row, 1));
        std::vector<std::size_t> count = shape;
        for (std::size_t first = 0; first < shape[0]; first += rows) {
            start[0] = first;
            count[0] = std::min(rows, shape[0] - first);
            const std::size_t n = count[0] * row;
            if (n == 0) continue;
            buffer.resize(n * size);
            check(nc_get_vara(in, from, start.data(), count.data(), buffer.data()), "reading " + v.name);
            check(nc_put_vara(out.id, to, start.data(), count.data(), buffer.data()), "writing " + v.name);
            if (v.type == NC_STRING) (void)nc_free_string(n, reinterpret_cast<char**>(buffer.data()));
        }
    }
}

}  // namespace batch::nc

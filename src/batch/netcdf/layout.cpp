// Finding the variables of a NetCDF input and their layout: the file described as stored, the
// choice made by the core's rule, and the chosen variables read back as the library names them.
#include "batch/netcdf/layout.hpp"

#include <string>

#include "batch/options.hpp"
#include "pycnova/cf_inputs.hpp"
#include "pycnova/cf_names.hpp"

namespace batch::nc {

// The core's default fill values are the library's.
static_assert(static_cast<double>(NC_FILL_SHORT) == -32767.0 &&
              static_cast<double>(NC_FILL_INT) == -2147483647.0);
static_assert(static_cast<double>(NC_FILL_USHORT) == 65535.0 &&
              static_cast<double>(NC_FILL_UINT) == 4294967295.0);
static_assert(NC_FILL_DOUBLE == 9.9692099683868690e+36 && NC_FILL_FLOAT == 9.9692099683868690e+36F);

void read_stored(int ncid, const Values& v, const std::size_t* start, const std::size_t* count, double* out) {
    check(nc_get_vara_double(ncid, v.var.id, start, count, out), "reading " + v.var.name);
}

void read_values(int ncid, const Values& v, const std::size_t* start, const std::size_t* count, std::size_t n,
                 double* out) {
    if (n == 0) return;
    read_stored(ncid, v, start, count, out);
    for (std::size_t i = 0; i < n; ++i) out[i] = unpacked(v, out[i]);
}

void read_flags(int ncid, const Values& v, const std::size_t* start, const std::size_t* count, std::size_t n,
                double* out) {
    if (n == 0) return;
    if (v.var.type != NC_CHAR) {
        read_values(ncid, v, start, count, n, out);
        return;
    }
    std::string text(n, ' ');
    check(nc_get_vara_text(ncid, v.var.id, start, count, text.data()), "reading " + v.var.name);
    for (std::size_t i = 0; i < n; ++i) out[i] = pycnova::cf_flag_of_character(text[i]);
}

namespace {

// A profiling float's adjusted values, flags and data modes, where a grid gives them.
void find_quality(int ncid, const pycnova::CfFile& file, const pycnova::CfChoice& choice, Layout& layout) {
    const pycnova::CfQuality quality = pycnova::cf_quality(file, choice);
    if (!quality.any() || layout.kind != Layout::Kind::grid) return;
    layout.quality = true;
    for (std::size_t role = 0; role < 3; ++role) {
        // A depth over the levels alone has no adjusted values of the casts', but may have flags.
        const bool own = role != pycnova::CF_DEPTH || layout.z_full;
        if (const auto at = quality.adjusted[role]; at && own) {
            const pycnova::CfDecodingResult d =
                pycnova::cf_decoding(file.variables[*at], pycnova::CF_INPUTS[role].name);
            if (d.error) throw FileError(d.error.detail);
            layout.adjusted[role] = Values{variable(ncid, static_cast<int>(*at)), d.decoding};
        }
        const auto flags = [&](std::size_t at) {  // characters need no decoding
            if (file.variables[at].type == pycnova::CfType::text)
                return Values{variable(ncid, static_cast<int>(at)), {}};
            const pycnova::CfDecodingResult d = pycnova::cf_decoding(file.variables[at], "flags");
            if (d.error) throw FileError(d.error.detail);
            return Values{variable(ncid, static_cast<int>(at)), d.decoding};
        };
        if (const auto at = quality.flags[role]) layout.qc_flags[role] = flags(*at);
        if (const auto at = quality.adjusted_flags[role]; at && own)
            layout.adjusted_qc_flags[role] = flags(*at);
        layout.accepted[role] = quality.accepted[role];
    }
    if (quality.data_mode) {
        layout.cast_axis = quality.cast_axis;
        layout.modes.assign(layout.shape[quality.cast_axis], ' ');
        const std::size_t start = 0, count = layout.modes.size();
        if (count > 0)
            check(nc_get_vara_text(ncid, static_cast<int>(*quality.data_mode), &start, &count,
                                   layout.modes.data()),
                  "reading " + std::string(pycnova::CF_DATA_MODE));
    }
}

}  // namespace

Layout find_layout(int ncid, const VariableNames& names) {
    const pycnova::CfFile file = describe(ncid);
    const pycnova::CfChoice choice = pycnova::cf_choose_inputs(
        file, {{names.depth, names.salinity, names.temperature}, pycnova::CfNaming::option});
    if (choice.error) throw FileError(choice.error.detail);
    const pycnova::CfLayout found = pycnova::cf_layout(file, choice);
    if (found.error) throw FileError(found.error.detail);
    Layout layout;
    const auto values = [&](std::size_t role) {
        return Values{variable(ncid, static_cast<int>(choice.inputs[role])), choice.decodings[role]};
    };
    layout.z = values(pycnova::CF_DEPTH);
    layout.s = values(pycnova::CF_SALINITY);
    layout.t = values(pycnova::CF_TEMPERATURE);
    layout.kind = found.kind == pycnova::CfLayout::Kind::ragged ? Layout::Kind::ragged
                  : found.kind == pycnova::CfLayout::Kind::ragged_by_variable
                      ? Layout::Kind::ragged_by_variable
                      : Layout::Kind::grid;
    layout.shape = found.shape;
    layout.depth_axis = found.depth_axis;
    layout.z_full = found.z_full;
    layout.lat_axis = found.lat_axis;
    layout.lon_axis = found.lon_axis;
    layout.not_geographic = found.not_geographic;
    layout.direction_given = choice.direction_given;
    layout.pascals = choice.pascals;
    if (layout.kind == Layout::Kind::ragged_by_variable)
        for (const std::size_t role : {pycnova::CF_DEPTH, pycnova::CF_SALINITY, pycnova::CF_TEMPERATURE}) {
            layout.row_sizes[role] = variable(ncid, static_cast<int>(found.row_sizes[role]));
            for (auto [at, into] : {std::pair{&found.flags[role], &layout.flags[role]},
                                    std::pair{&found.profile_flags[role], &layout.profile_flags[role]}}) {
                if (!*at) continue;
                const pycnova::CfDecodingResult decoding = pycnova::cf_decoding(file.variables[**at], "flag");
                if (decoding.error) throw FileError(decoding.error.detail);
                *into = Values{variable(ncid, static_cast<int>(**at)), decoding.decoding};
            }
        }
    if (layout.kind != Layout::Kind::grid) {
        layout.row_size = variable(ncid, static_cast<int>(found.row_size));
        layout.profiles = found.profiles;
        layout.profile_dim = dimension_name(ncid, layout.row_size.dims[0]);
    }
    find_quality(ncid, file, choice, layout);
    if (const auto at = pycnova::cf_cast_positions(file, choice, found)) {
        const auto position_values = [&](std::size_t place, std::string_view role) {
            if (file.variables[place].type == pycnova::CfType::text)
                return Values{variable(ncid, static_cast<int>(place)), {}};
            pycnova::CfDecodingResult d = pycnova::cf_decoding(file.variables[place], role);
            if (d.error) throw FileError(d.error.detail);
            return Values{variable(ncid, static_cast<int>(place)), d.decoding};
        };
        layout.positions = Layout::Positions{at->cast_axis, position_values(at->lat, "latitude"),
                                             position_values(at->lon, "longitude"), std::nullopt};
        if (at->flags) layout.positions->flags = position_values(*at->flags, "flags");
    }
    return layout;
}

std::vector<double> axis_values(int ncid, const Layout& layout, std::size_t axis) {
    int id = -1;
    const std::string name = dimension_name(ncid, layout.s.var.dims[axis]);
    check(nc_inq_varid(ncid, name.c_str(), &id), name);
    const pycnova::CfFile file = describe(ncid);
    const pycnova::CfDecodingResult decoding =
        pycnova::cf_decoding(file.variables[static_cast<std::size_t>(id)], "axis");
    if (decoding.error) throw FileError(decoding.error.detail);
    std::vector<double> values(layout.shape[axis]);
    const std::size_t start = 0, count = values.size();
    read_values(ncid, {variable(ncid, id), decoding.decoding}, &start, &count, count, values.data());
    return values;
}

}  // namespace batch::nc

// The core's NetCDF rule for the Python package: a Dataset described as the batch program describes
// a file (dimensions, variables with their type, dimensions and attributes as stored), the choice of
// its inputs, the decoding of their stored values and the vertical order of their casts. The Python
// layer (pycnova/xarray.py) builds the description; a choice, a decoding, a depth's direction or an
// order refused is raised here as the package's DatasetError, in the core's words.
#include "bind_cf.hpp"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "bind_errors.hpp"
#include "pycnova/cf_inputs.hpp"
#include "pycnova/place.hpp"
#include "pycnova/quality.hpp"

namespace py = pybind11;

namespace {

using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The type codes the Python layer gives, in the order of pycnova::CfType.
constexpr const char* TYPE_CODES[] = {"i8",  "u8",  "i16", "u16",  "i32",    "u32",  "i64",
                                      "u64", "f32", "f64", "text", "string", "other"};

pycnova::CfType type_of(const std::string& code) {
    for (std::size_t k = 0; k < std::size(TYPE_CODES); ++k)
        if (code == TYPE_CODES[k]) return static_cast<pycnova::CfType>(k);
    return pycnova::CfType::other;
}

// An attribute: (name, type code, text, numbers).
using Attribute = std::tuple<std::string, std::string, std::string, std::vector<double>>;
// A variable: (name, type code, its dimensions' places, attributes).
using Variable = std::tuple<std::string, std::string, std::vector<std::size_t>, std::vector<Attribute>>;

pycnova::CfStoredVariable variable_of(const Variable& v, std::size_t dimensions) {
    pycnova::CfStoredVariable out{std::get<0>(v), type_of(std::get<1>(v)), std::get<2>(v), {}};
    for (const std::size_t d : out.dims)
        if (d >= dimensions) throw py::value_error("a variable's dimension is not among the Dataset's");
    for (const auto& [name, type, text, numbers] : std::get<3>(v))
        out.attributes.push_back({name, type_of(type), text, numbers});
    return out;
}

// A decoding as a tuple, which pickles for Dask's workers: (wrap, scaled, offset, scale, add,
// missing, lowest, highest, negate).
using Decoding = std::tuple<double, bool, bool, double, double, std::vector<double>, double, double, bool>;

Decoding to_tuple(const pycnova::CfDecoding& d) {
    return {d.wrap, d.scaled, d.offset, d.scale, d.add, d.missing, d.lowest, d.highest, d.negate};
}

pycnova::CfDecoding from_tuple(const Decoding& t) {
    const auto& [wrap, scaled, offset, scale, add, missing, lowest, highest, negate] = t;
    return {wrap, scaled, offset, scale, add, missing, lowest, highest, negate};
}

// The choice of a Dataset's inputs: a dict of inputs (the places of depth, salinity and
// temperature among the variables), decodings, direction_given, pascals, quality, rows_by_variable
// and row_size; a choice refused raised as a DatasetError, or a NoVariableError where an input has
// no variable.
py::dict choose(const std::vector<std::pair<std::string, std::size_t>>& dimensions,
                const std::vector<Variable>& variables, const std::array<std::string, 3>& names) {
    pycnova::CfFile file;
    for (const auto& [name, length] : dimensions) file.dimensions.push_back({name, length});
    for (const Variable& v : variables) file.variables.push_back(variable_of(v, dimensions.size()));
    pycnova::CfChoice choice = pycnova::cf_choose_inputs(file, {names, pycnova::CfNaming::keyword});
    if (choice.error) {
        const bool missing = choice.error.number == pycnova::catalogue::CF_NO_VARIABLE;
        throw Raised{missing ? NO_VARIABLE : DATASET, std::move(choice.error), py::none()};
    }
    py::dict out;
    out["inputs"] = choice.inputs;
    py::list decodings;
    for (const pycnova::CfDecoding& d : choice.decodings) decodings.append(to_tuple(d));
    out["decodings"] = py::tuple(decodings);
    out["direction_given"] = choice.direction_given;
    out["pascals"] = choice.pascals;
    // A profiling float's adjusted values, flags and data mode, by their places (None where none).
    py::object quality = py::none();
    {
        const pycnova::CfQuality q = pycnova::cf_quality(file, choice);
        const auto places = [](const std::array<std::optional<std::size_t>, 3>& at) {
            py::list l;
            for (const auto& i : at) l.append(i ? py::cast(*i) : py::none());
            return py::tuple(l);
        };
        if (q.any())
            quality = py::dict(py::arg("adjusted") = places(q.adjusted), py::arg("flags") = places(q.flags),
                               py::arg("adjusted_flags") = places(q.adjusted_flags),
                               py::arg("data_mode") = q.data_mode ? py::cast(*q.data_mode) : py::none(),
                               py::arg("cast_axis") = q.cast_axis, py::arg("accepted") = q.accepted);
    }
    out["quality"] = quality;
    out["rows_by_variable"] = choice.rows_by_variable;
    // The row size that counts salinity's levels in a ragged array, or none.
    const std::optional<std::size_t> rows = pycnova::cf_row_size(file, choice.inputs[pycnova::CF_SALINITY]);
    out["row_size"] = rows ? py::object(py::str(file.variables[*rows].name)) : py::object(py::none());
    // A ragged array as the core lays it out: each input's row size (one for all in a contiguous
    // ragged array), and by variable each one's flags and profile flags, by their places.
    py::object ragged = py::none();
    if (rows) {
        const pycnova::CfLayout layout = pycnova::cf_layout(file, choice);
        if (layout.error) throw Raised{DATASET, layout.error, py::none()};
        const bool by_variable = layout.kind == pycnova::CfLayout::Kind::ragged_by_variable;
        const auto places = [](const std::array<std::optional<std::size_t>, 3>& at) {
            py::list l;
            for (const auto& i : at) l.append(i ? py::cast(*i) : py::none());
            return py::tuple(l);
        };
        const std::array<std::size_t, 3> sizes =
            by_variable ? layout.row_sizes : std::array{layout.row_size, layout.row_size, layout.row_size};
        ragged = py::dict(py::arg("by_variable") = by_variable, py::arg("row_sizes") = sizes,
                          py::arg("flags") = places(layout.flags),
                          py::arg("profile_flags") = places(layout.profile_flags));
    }
    out["ragged"] = ragged;
    return out;
}

// The index of the first of `values` whose bits `f` changes, values.size() where none: value by
// value, for the few values of a vertical coordinate.
template <typename F>
std::size_t first_changed_by(const F& f, std::span<const double> values) {
    const auto same = [&f](double x) {
        const double y = f(x);
        return std::memcmp(&x, &y, sizeof x) == 0;
    };
    return static_cast<std::size_t>(std::find_if_not(values.begin(), values.end(), same) - values.begin());
}

// `values` with `f` applied to each, as a new array only where some value's bits change: a chunk
// that `f` leaves as it is (every value in range, nothing to decode) is handed back itself, neither
// allocated again nor copied. `first_change` finds the first value `f` changes (the library's scan
// of the rule, at the speed of reading the values); those before it are copied, the others computed.
template <typename First, typename F>
Array changed(const Array& values, const First& first_change, const F& f) {
    const double* in = values.data();
    const auto n = static_cast<std::size_t>(values.size());
    std::size_t first = 0;
    {
        const py::gil_scoped_release release;
        first = first_change(std::span<const double>(in, n));
    }
    if (first == n) return values;
    Array out(std::vector<py::ssize_t>(values.shape(), values.shape() + values.ndim()));
    double* result = out.mutable_data();
    {
        const py::gil_scoped_release release;
        std::memcpy(result, in, first * sizeof(double));
        for (std::size_t i = first; i < n; ++i) result[i] = f(in[i]);
    }
    return out;
}

// `values` of salinity (role CF_SALINITY) or temperature, NaN where the range rule (quality.hpp)
// takes them as no measurement of the ocean.
Array in_range(const Array& values, std::size_t role) {
    const bool salinity = role == pycnova::CF_SALINITY;
    const auto first = [salinity](std::span<const double> v) {
        return salinity ? pycnova::first_salinity_out_of_range(v)
                        : pycnova::first_temperature_out_of_range(v);
    };
    return changed(values, first, [salinity](double x) {
        const bool kept = salinity ? pycnova::salinity_in_range(x) : pycnova::temperature_in_range(x);
        return kept || std::isnan(x) ? x : std::numeric_limits<double>::quiet_NaN();
    });
}

// The numbers the stored `values` stand for by `decoding`, NaN where missing; with `depth`, a
// vertical value above the surface is missing too: a depth, or a pressure of `pascals` Pa per unit.
Array decode(const Array& values, const Decoding& decoding, bool depth, double pascals) {
    const pycnova::CfDecoding d = from_tuple(decoding);
    const auto f = [&d, depth, pascals](double value) {
        const double x = pycnova::cf_decoded(d, value);
        return depth && pycnova::cf_vertical_above_surface(x, pascals)
                   ? std::numeric_limits<double>::quiet_NaN()
                   : x;
    };
    const auto first = [&d, &f, depth](std::span<const double> v) {
        return depth ? first_changed_by(f, v) : pycnova::cf_first_decoded_change(d, v);
    };
    return changed(values, first, f);
}

// The depths of levels whose pressures `p` [`pascals` Pa per unit], salinities and temperatures
// are the arrays of one shape.
Array pressure_depths(const Array& p, const Array& s, const Array& t, double pascals) {
    const std::vector<py::ssize_t> shape(p.shape(), p.shape() + p.ndim());
    if (!std::equal(shape.begin(), shape.end(), s.shape(), s.shape() + s.ndim()) ||
        !std::equal(shape.begin(), shape.end(), t.shape(), t.shape() + t.ndim()) || s.ndim() != p.ndim() ||
        t.ndim() != p.ndim())
        throw py::value_error("cf_pressure_depths takes pressure, salinity and temperature of one shape");
    Array out(shape);
    const double *pin = p.data(), *sin = s.data(), *tin = t.data();
    double* result = out.mutable_data();
    const auto n = static_cast<std::size_t>(p.size());
    {
        const py::gil_scoped_release release;
        for (std::size_t i = 0; i < n; ++i)
            result[i] = pycnova::cf_pressure_depth(pin[i], pascals, sin[i], tin[i]);
    }
    return out;
}

// The order of each cast of an array of depths, its levels along the last dimension: 1 increasing,
// -1 decreasing, 0 neither. With `dims`, the names of the dimensions before the levels, the first
// cast that is neither is raised as a DatasetError, named by its indices along them as pycnova-batch
// names it, and `name` the vertical coordinate's: pressures of `pascals` Pa per unit where that is
// not 0.
py::array_t<std::int8_t> orders(const Array& z, const std::string& name,
                                const std::optional<std::vector<std::string>>& dims, double pascals) {
    if (z.ndim() < 1) throw py::value_error("vertical_orders takes the depths with the levels last");
    if (dims && dims->size() + 1 != static_cast<std::size_t>(z.ndim()))
        throw py::value_error("vertical_orders takes a name for each dimension before the levels");
    const auto levels = static_cast<std::size_t>(z.shape(z.ndim() - 1));
    std::size_t rows = 1;
    for (py::ssize_t a = 0; a + 1 < z.ndim(); ++a) rows *= static_cast<std::size_t>(z.shape(a));
    py::array_t<std::int8_t> kinds(static_cast<py::ssize_t>(rows));
    std::int8_t* k = kinds.mutable_data();
    for (std::size_t r = 0; r < rows; ++r) {
        const std::span<const double> row(z.data() + r * levels, levels);
        const pycnova::VerticalOrder order = pycnova::vertical_order(row);
        using Kind = pycnova::VerticalOrder::Kind;
        k[r] = order.kind == Kind::increasing ? 1 : order.kind == Kind::decreasing ? -1 : 0;
        if (k[r] != 0 || !dims) continue;
        // The cast's index along each dimension before the levels, in row-major order.
        std::vector<std::size_t> index(dims->size());
        for (std::size_t a = index.size(), rest = r; a-- > 0;) {
            const auto length = static_cast<std::size_t>(z.shape(static_cast<py::ssize_t>(a)));
            index[a] = rest % length;
            rest /= length;
        }
        throw Raised{
            DATASET,
            pycnova::vertical_order_error(order, name, row, pycnova::cast_place_text(*dims, index), pascals),
            py::none()};
    }
    return kinds;
}

// The flags of an array of flag characters (bytes), NaN where a character is none.
Array flags_of_characters(const py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast>& chars) {
    Array out(std::vector<py::ssize_t>(chars.shape(), chars.shape() + chars.ndim()));
    const std::uint8_t* in = chars.data();
    double* result = out.mutable_data();
    for (py::ssize_t i = 0; i < chars.size(); ++i)
        result[i] = pycnova::cf_flag_of_character(static_cast<char>(in[i]));
    return out;
}

// The values of `values` whose flag in `flags` is not one of `accepted`, NaN.
Array flagged_missing(const Array& values, const Array& flags, const std::vector<double>& accepted) {
    if (values.size() != flags.size()) throw py::value_error("values and flags of one shape");
    Array out(std::vector<py::ssize_t>(values.shape(), values.shape() + values.ndim()));
    const double *x = values.data(), *f = flags.data();
    double* result = out.mutable_data();
    for (py::ssize_t i = 0; i < values.size(); ++i)
        result[i] = pycnova::flag_accepted(f[i], accepted) ? x[i] : std::numeric_limits<double>::quiet_NaN();
    return out;
}

}  // namespace

void define_cf_inputs(py::module_& m) {
    m.attr("CF_DATA_MODE") = std::string(pycnova::CF_DATA_MODE);
    m.attr("ARGO_ACCEPTED_FLAGS") = pycnova::default_accepted_flags(pycnova::FlagScheme::argo);
    m.def("cf_flags_of_characters", &flags_of_characters, py::arg("chars"));
    m.def("cf_flagged_missing", &flagged_missing, py::arg("values"), py::arg("flags"), py::arg("accepted"));
    m.def(
        "cf_adjusted_mode",
        [](const std::string& mode) { return !mode.empty() && pycnova::cf_adjusted_mode(mode[0]); },
        py::arg("mode"));
    m.attr("DEPTH_LOWEST") = pycnova::DEPTH_LOWEST;
    m.def("cf_choose", &choose, py::arg("dimensions"), py::arg("variables"), py::arg("names"));
    m.def(
        "cf_decoding",
        [](const Variable& v, std::size_t dimensions, const std::string& role) {
            pycnova::CfDecodingResult d = pycnova::cf_decoding(variable_of(v, dimensions), role);
            if (d.error) throw Raised{DATASET, std::move(d.error), py::none()};
            return to_tuple(d.decoding);
        },
        py::arg("variable"), py::arg("dimensions"), py::arg("role"));
    m.def("cf_decode", &decode, py::arg("values"), py::arg("decoding"), py::arg("depth"),
          py::arg("pascals") = 0.0);
    m.def("cf_pressure_depths", &pressure_depths, py::arg("pressure"), py::arg("salinity"),
          py::arg("temperature"), py::arg("pascals"));
    m.def(
        "cf_axis_kind",
        [](const Variable& v, std::size_t dimensions) {
            const pycnova::CfStoredVariable var = variable_of(v, dimensions);
            const pycnova::CfAxisKind kind = pycnova::cf_axis_kind(var);
            const char* names[] = {"none", "latitude", "longitude", "projected"};
            return py::make_tuple(names[static_cast<int>(kind)], kind == pycnova::CfAxisKind::projected
                                                                     ? pycnova::cf_projected_text(var)
                                                                     : "");
        },
        py::arg("variable"), py::arg("dimensions"));
    m.def("cf_in_range", &in_range, py::arg("values"), py::arg("role"));
    m.def("cf_above_surface_text", &pycnova::cf_above_surface_text, py::arg("count"));
    m.def(
        "cf_depth_sign",
        [](const std::string& name, bool any_below, bool any_above) {
            pycnova::Error refused = pycnova::cf_depth_sign(name, any_below, any_above);
            if (refused) throw Raised{DATASET, std::move(refused), py::none()};
        },
        py::arg("name"), py::arg("any_below"), py::arg("any_above"));
    m.def("vertical_orders", &orders, py::arg("z"), py::arg("name") = "", py::arg("dims") = py::none(),
          py::arg("pascals") = 0.0);
}

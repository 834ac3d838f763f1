// The compiled half of the Python package: the library's loops over float64 arrays, the reader, the
// table and the velocities of a section. Shapes, broadcasting, axis and exceptions for bad input
// belong to the Python layer (pycnova/__init__.py); here the density and the profiles walk arrays of
// one shape by their strides, so that broadcast inputs are never expanded, and the levels of a
// profile lie along the last dimension.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bind_cf.hpp"
#include "bind_errors.hpp"
#include "bind_ragged.hpp"
#include "pycnova/pycnova.hpp"

namespace py = pybind11;

namespace {

// Contiguous float64 in row-major order; pybind11 makes such a copy of anything else it can convert.
using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The elements of a 1-d array, checked to be `length` long (any length when `length` is -1).
std::span<const double> elements(const Array& a, const char* name, py::ssize_t length = -1) {
    if (a.ndim() != 1) throw py::value_error(std::string(name) + " must be 1-dimensional");
    if (length >= 0 && a.shape(0) != length)
        throw py::value_error(std::string(name) + " must have as many elements as the first argument");
    return {a.data(), static_cast<std::size_t>(a.shape(0))};
}

// A new 1-d array of `n` elements.
Array new_array(std::size_t n) { return Array(static_cast<py::ssize_t>(n)); }

// Float64 with numpy's own strides: a broadcast input (stride 0), a slice or a transposed array is
// read where it lies, never expanded into an array of the result's size. pybind11 converts anything
// else (another dtype, another byte order) into a new array first.
using View = py::array_t<double, py::array::forcecast>;

// The shape shared by the arrays of one computation and each array's strides [bytes]. A 0-d
// computation is one row of one element.
struct Layout {
    std::vector<py::ssize_t> shape;                 // one dimension at least
    std::vector<std::vector<py::ssize_t>> strides;  // of each array, one per dimension
    std::vector<const char*> base;                  // each array's element at index 0
};

Layout layout_of(std::initializer_list<py::array> arrays) {
    Layout layout;
    const py::array& first = *arrays.begin();
    layout.shape.assign(first.shape(), first.shape() + first.ndim());
    for (const py::array& a : arrays) {
        if (a.ndim() != first.ndim() || !std::equal(layout.shape.begin(), layout.shape.end(), a.shape()))
            throw py::value_error("the arrays must have one shape");
        layout.strides.emplace_back(a.strides(), a.strides() + a.ndim());
        layout.base.push_back(static_cast<const char*>(a.data()));
    }
    if (layout.shape.empty()) {
        layout.shape.push_back(1);
        for (std::vector<py::ssize_t>& s : layout.strides) s.push_back(0);
    }
    return layout;
}

// Calls row(offsets) for each row along the last dimension of `layout`, in row-major order, where
// offsets[k] is the byte offset of the row's first element in array k.
template <class Row>
void for_each_row(const Layout& layout, Row&& row) {
    const std::size_t outer = layout.shape.size() - 1;
    for (std::size_t d = 0; d < outer; ++d)
        if (layout.shape[d] == 0) return;
    std::vector<py::ssize_t> index(outer, 0);
    std::vector<py::ssize_t> offsets(layout.strides.size(), 0);
    for (;;) {
        row(std::as_const(offsets));
        // The next index, the last dimension but one counting fastest.
        std::size_t d = outer;
        for (;;) {
            if (d == 0) return;
            --d;
            if (++index[d] < layout.shape[d]) {
                for (std::size_t k = 0; k < offsets.size(); ++k) offsets[k] += layout.strides[k][d];
                break;
            }
            for (std::size_t k = 0; k < offsets.size(); ++k)
                offsets[k] -= layout.strides[k][d] * (layout.shape[d] - 1);
            index[d] = 0;
        }
    }
}

// The element at `offset` bytes from `base`, which need not be aligned.
double element_at(const char* base, py::ssize_t offset) {
    double x = 0.0;
    std::memcpy(&x, base + offset, sizeof x);
    return x;
}

// The `n` elements of a row, `step` bytes apart from base + offset: the elements in place when they
// are contiguous and aligned, else gathered into `scratch`.
std::span<const double> row_of(const char* base, py::ssize_t offset, py::ssize_t step, std::size_t n,
                               std::vector<double>& scratch) {
    const char* first = base + offset;
    if (step == static_cast<py::ssize_t>(sizeof(double)) &&
        reinterpret_cast<std::uintptr_t>(first) % alignof(double) == 0)
        return {reinterpret_cast<const double*>(first), n};
    scratch.resize(n);
    for (std::size_t i = 0; i < n; ++i) scratch[i] = element_at(first, static_cast<py::ssize_t>(i) * step);
    return scratch;
}

// `F` of every sample of three arrays of one shape (broadcast views among them), as a new array of
// that shape.
template <double (*F)(double, double, double)>
Array elementwise(const View& a, const View& b, const View& c) {
    Array out(std::vector<py::ssize_t>(a.shape(), a.shape() + a.ndim()));
    const Layout layout = layout_of({a, b, c, out});
    char* const result = static_cast<char*>(static_cast<void*>(out.mutable_data()));
    const py::ssize_t n = layout.shape.back();
    const py::ssize_t as = layout.strides[0].back(), bs = layout.strides[1].back(),
                      cs = layout.strides[2].back(), rs = layout.strides[3].back();
    {
        const py::gil_scoped_release release;
        for_each_row(layout, [&](const std::vector<py::ssize_t>& at) {
            for (py::ssize_t i = 0; i < n; ++i) {
                const double value =
                    F(element_at(layout.base[0], at[0] + i * as), element_at(layout.base[1], at[1] + i * bs),
                      element_at(layout.base[2], at[2] + i * cs));
                std::memcpy(result + at[3] + i * rs, &value, sizeof value);
            }
        });
    }
    return out;
}

// How an array of a layout lies over its rows (the last dimension's runs): every row one after the
// other with no gap (`whole`), or one row that every row repeats (`one_row`: a depth grid broadcast
// to every cast), each aligned and with its levels contiguous; anything else is walked row by row.
enum class Rows { whole, one_row, other };

Rows rows_of(const Layout& layout, std::size_t k) {
    const std::vector<py::ssize_t>& strides = layout.strides[k];
    const py::ssize_t element = sizeof(double);
    if (strides.back() != element || reinterpret_cast<std::uintptr_t>(layout.base[k]) % alignof(double) != 0)
        return Rows::other;
    bool repeated = true, whole = true;
    py::ssize_t expected = element * layout.shape.back();
    for (std::size_t d = layout.shape.size() - 1; d-- > 0;) {
        if (layout.shape[d] == 1) continue;  // its stride is never stepped
        repeated = repeated && strides[d] == 0;
        whole = whole && strides[d] == expected;
        expected *= layout.shape[d];
    }
    return whole ? Rows::whole : repeated ? Rows::one_row : Rows::other;
}

// Every profile of three arrays of one shape (broadcast views among them), levels along the last
// dimension, at least one. Returns five new arrays of that shape: density, pressure, reference
// density, specific-volume anomaly and geopotential anomaly, each C-ordered, filled in place. Five,
// not one block of the five: each is a few tens of megabytes at most for a chunk of casts, which
// the allocator hands out again once freed, where a block above its mapping threshold would be new
// pages, zeroed by the system, every time (a third of the computation's time on a chunk). With skip_missing
// or a reference depth, each profile is computed by compute_profile_with under those options; else as the
// program does. Casts whose salinity and temperature lie row after row, on depths laid out alike or on one
// grid for all, go to the library in one call (the grid's reference densities computed once); others row by
// row.
py::tuple profile(const View& z, const View& s, const View& t, bool skip_missing,
                  std::optional<double> reference_depth, std::optional<double> reference_pressure) {
    pycnova::ProfileOptions options;
    options.nan_is_missing = skip_missing;
    options.reference_depth = reference_depth;
    if (reference_pressure) options.reference_pressure = *reference_pressure * pycnova::PASCALS_PER_DECIBAR;
    const bool plain = !skip_missing && !reference_depth && !reference_pressure;
    if (z.ndim() < 1) throw py::value_error("a profile needs arrays of levels");
    const std::vector<py::ssize_t> shape(z.shape(), z.shape() + z.ndim());
    std::array<Array, 5> arrays{Array(shape), Array(shape), Array(shape), Array(shape), Array(shape)};
    const Layout layout = layout_of({z, s, t});
    if (layout.shape.back() < 1) throw py::value_error("a profile needs at least one level");
    const auto levels = static_cast<std::size_t>(layout.shape.back());
    const auto values = static_cast<std::size_t>(z.size());
    std::array<double*, 5> results{};
    for (std::size_t q = 0; q < results.size(); ++q) results[q] = arrays[q].mutable_data();
    const auto quantity = [&results](std::size_t q, std::size_t first, std::size_t n) {
        return std::span<double>(results[q] + first, n);
    };
    const Rows zr = rows_of(layout, 0), sr = rows_of(layout, 1), tr = rows_of(layout, 2);
    {
        const py::gil_scoped_release release;
        if (values == 0) {
            // No casts: nothing to compute.
        } else if (sr == Rows::whole && tr == Rows::whole && zr != Rows::other) {
            const auto view = [&](std::size_t k, std::size_t n) {
                return std::span<const double>(reinterpret_cast<const double*>(layout.base[k]), n);
            };
            const pycnova::CastsInput in{levels, view(0, zr == Rows::whole ? values : levels),
                                         view(1, values), view(2, values)};
            const pycnova::CastsOutput out{quantity(0, 0, values), quantity(1, 0, values),
                                           quantity(2, 0, values), quantity(3, 0, values),
                                           quantity(4, 0, values)};
            // The spans hold whole casts of one count; a cast without its reference or without a
            // valid level shows as NaN, which is all the caller is told of it.
            std::vector<int> outcomes(plain ? 0 : values / levels);
            if (plain)
                (void)pycnova::compute_profiles(in, out);
            else
                (void)pycnova::compute_profiles_with(in, out, options, outcomes);
        } else {
            std::vector<py::ssize_t> step;  // of each array along the levels
            for (const std::vector<py::ssize_t>& strides : layout.strides) step.push_back(strides.back());
            std::vector<double> zk, sk, tk;  // a row's levels when they are not contiguous
            std::size_t first = 0;           // the row's first element in each result
            for_each_row(layout, [&](const std::vector<py::ssize_t>& at) {
                const pycnova::ProfileInput in{row_of(layout.base[0], at[0], step[0], levels, zk),
                                               row_of(layout.base[1], at[1], step[1], levels, sk),
                                               row_of(layout.base[2], at[2], step[2], levels, tk)};
                const pycnova::ProfileOutput out{quantity(0, first, levels), quantity(1, first, levels),
                                                 quantity(2, first, levels), quantity(3, first, levels),
                                                 quantity(4, first, levels)};
                first += levels;
                // A row has at least one level and every array its length, which the plain
                // computation takes whole.
                if (plain)
                    (void)pycnova::compute_profile(in, out);
                else
                    (void)pycnova::compute_profile_with(in, out, options);
            });
        }
    }
    return py::make_tuple(arrays[0], arrays[1], arrays[2], arrays[3], arrays[4]);
}

// A copy of a vector as a new array.
Array to_array(const std::vector<double>& values) {
    Array out = new_array(values.size());
    if (!values.empty()) std::memcpy(out.mutable_data(), values.data(), values.size() * sizeof(double));
    return out;
}

// The input format read from bytes: (z, s, t); an error raised as an InputError naming `path`.
py::tuple read_input(const py::bytes& data, std::int32_t levels, const py::object& path) {
    const std::string_view bytes = data;
    pycnova::ReadResult result;
    {
        const py::gil_scoped_release release;
        result = pycnova::read_cast(bytes, levels);
    }
    if (result.error) throw Raised{INPUT, std::move(result.error), path};
    return py::make_tuple(to_array(result.cast.z), to_array(result.cast.s), to_array(result.cast.t));
}

// The result table of one cast, as bytes.
py::bytes render_table(const Array& z, const Array& s, const Array& t, const Array& rho, const Array& pres,
                       const Array& d) {
    const py::ssize_t n = z.ndim() == 1 ? z.shape(0) : -1;
    const pycnova::TableColumns columns{elements(z, "z"),          elements(s, "s", n),
                                        elements(t, "t", n),       elements(rho, "rho", n),
                                        elements(pres, "pres", n), elements(d, "d", n)};
    std::string table;
    {
        const py::gil_scoped_release release;
        table = pycnova::render_table(columns);
    }
    return py::bytes(table);
}

// The velocities of a section: one 1-d z, s and t per station (lists of equal length) and 1-d lat
// and lon. Returns (pairs, along) with pairs a list of (z, v, d_first, d_second, mid_lat, mid_lon,
// distance, coriolis); a pair without an answer raised as a GeostrophyError.
py::tuple section(const py::list& z, const py::list& s, const py::list& t, const Array& lat,
                  const Array& lon) {
    const auto n = static_cast<py::ssize_t>(z.size());
    if (static_cast<py::ssize_t>(s.size()) != n || static_cast<py::ssize_t>(t.size()) != n)
        throw py::value_error("z, s and t must hold one cast per station");
    const std::span<const double> lats = elements(lat, "lat", n);
    const std::span<const double> lons = elements(lon, "lon", n);
    std::vector<Array> held;  // the converted arrays, alive while the stations point into them
    std::vector<pycnova::Station> stations;
    held.reserve(static_cast<std::size_t>(3 * n));
    for (py::ssize_t i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        held.push_back(z[k].cast<Array>());
        held.push_back(s[k].cast<Array>());
        held.push_back(t[k].cast<Array>());
        const Array& zi = held[held.size() - 3];
        const std::span<const double> zs = elements(zi, "z");
        const auto levels = static_cast<py::ssize_t>(zs.size());
        stations.push_back({{lats[k], lons[k]},
                            {zs, elements(held[held.size() - 2], "s", levels),
                             elements(held[held.size() - 1], "t", levels)}});
    }
    pycnova::SectionVelocity result;
    {
        const py::gil_scoped_release release;
        result = pycnova::section_velocity(stations);
    }
    if (result.error) throw Raised{GEOSTROPHY, std::move(result.error), py::none(), result.failed_pair};
    py::list pairs;
    for (const pycnova::PairVelocity& p : result.pairs)
        pairs.append(py::make_tuple(to_array(p.z), to_array(p.v), to_array(p.d_first), to_array(p.d_second),
                                    p.mid.lat, p.mid.lon, p.distance, p.coriolis));
    return py::make_tuple(pairs, to_array(result.along));
}

// The geostrophic velocity of every level of a grid: d of shape (..., lat, lon), C-ordered, with 1-d
// lat and lon. Returns (u, v), new arrays of d's shape; a grid that is none raised as a GridError.
py::tuple grid_velocity(const Array& d, const Array& lat, const Array& lon, bool wrap_global,
                        const std::string& equator) {
    const std::optional<pycnova::Equator> way = pycnova::equator_named(equator);
    if (!way) throw py::value_error("no such way at the equator: " + equator);
    if (d.ndim() < 2) throw py::value_error("a grid needs at least latitude and longitude dimensions");
    const py::ssize_t rows = d.shape(d.ndim() - 2), columns = d.shape(d.ndim() - 1);
    const std::span<const double> lats = elements(lat, "latitude"), lons = elements(lon, "longitude");
    if (static_cast<py::ssize_t>(lats.size()) != rows || static_cast<py::ssize_t>(lons.size()) != columns)
        throw py::value_error(
            "latitude and longitude must have the lengths of the grid's last two dimensions");
    const std::vector<py::ssize_t> shape(d.shape(), d.shape() + d.ndim());
    Array u(shape), v(shape);
    const auto slab = static_cast<std::size_t>(rows * columns);
    const std::size_t slabs = slab == 0 ? 0 : static_cast<std::size_t>(d.size()) / slab;
    pycnova::Error error;
    {
        const py::gil_scoped_release release;
        const pycnova::GridOptions options{wrap_global, *way};
        for (std::size_t k = 0; k < slabs && !error; ++k) {
            const std::size_t first = k * slab;
            error = pycnova::grid_velocity(
                {lats, lons, {d.data() + first, slab}},
                {{u.mutable_data() + first, slab}, {v.mutable_data() + first, slab}}, options);
        }
        if (slabs == 0 && slab == 0) error = pycnova::error_of(pycnova::catalogue::BAD_SIZES);
    }
    if (error) throw Raised{GRID, std::move(error), py::none()};
    return py::make_tuple(u, v);
}

// A variable's attributes as a Dataset gives them, in the order units, long_name, standard_name,
// comment, those the core leaves empty left out.
py::dict cf_attributes(const pycnova::CfVariable& v) {
    py::dict attrs;
    for (const auto& [key, value] :
         {std::pair{"units", v.units}, std::pair{"long_name", v.long_name},
          std::pair{"standard_name", v.standard_name}, std::pair{"comment", v.comment}})
        if (!value.empty()) attrs[key] = std::string(value);
    return attrs;
}

// The core's table of variables as a dict of their attributes by name, in its order.
py::dict cf_table(std::span<const pycnova::CfVariable> table) {
    py::dict out;
    for (const pycnova::CfVariable& v : table) out[py::str(std::string(v.name))] = cf_attributes(v);
    return out;
}

// The standard names of each input, by its name: a tuple, the preferred first.
py::dict cf_input_standard_names() {
    py::dict out;
    for (std::size_t k = 0; k < pycnova::CF_INPUTS.size(); ++k) {
        py::list names;
        for (const std::string_view name : pycnova::CF_INPUT_STANDARD_NAMES[k])
            if (!name.empty()) names.append(std::string(name));
        out[py::str(std::string(pycnova::CF_INPUTS[k].name))] = py::tuple(names);
    }
    return out;
}

// How each position's grid axis is found, by its name: its axis letter and a tuple of its units.
py::dict cf_position_axes() {
    py::dict out;
    for (std::size_t k = 0; k < pycnova::CF_POSITIONS.size(); ++k) {
        const pycnova::CfAxis& axis = pycnova::CF_POSITION_AXES[k];
        py::list units;
        for (const std::string_view name : axis.units) units.append(std::string(name));
        py::dict found;
        found["axis"] = std::string(axis.axis);
        found["units"] = py::tuple(units);
        out[py::str(std::string(pycnova::CF_POSITIONS[k].name))] = found;
    }
    return out;
}

// A .cnv file read by the library: every column at the levels kept, the chosen three, the header's
// station details, as a dict; a fault raised as a CnvError naming `path`.
py::dict read_cnv(const py::bytes& data, const std::string& depth, const std::string& salinity,
                  const std::string& temperature, bool downcast, bool range_check, bool qc,
                  const std::optional<std::vector<double>>& accepted_flags, const py::object& path) {
    const std::string bytes = data;
    pycnova::CnvCast r;
    {
        const py::gil_scoped_release release;
        r = pycnova::read_cnv(bytes,
                              {{depth, salinity, temperature}, downcast, range_check, qc, accepted_flags});
    }
    if (r.error) throw Raised{CNV, std::move(r.error), path};
    py::dict out;
    // The bins kept: those whose lines the cast holds, both in file order.
    std::vector<std::size_t> kept;
    for (std::size_t k = 0, j = 0; k < r.file.lines.size() && j < r.lines.size(); ++k)
        if (r.file.lines[k] == r.lines[j]) {
            kept.push_back(k);
            ++j;
        }
    py::list columns;
    for (std::size_t c = 0; c < r.file.columns.size(); ++c) {
        std::vector<double> values(kept.size());
        for (std::size_t i = 0; i < kept.size(); ++i) values[i] = r.file.values[c][kept[i]];
        const pycnova::CnvColumn& column = r.file.columns[c];
        columns.append(py::make_tuple(py::bytes(column.name), py::bytes(column.long_name),
                                      py::bytes(column.unit), to_array(values)));
    }
    out["columns"] = columns;
    out["chosen"] = py::make_tuple(r.depth_column, r.salinity_column, r.temperature_column);
    // The cast's own values of the three: in metres, and missing where the range rule says so.
    out["cast"] = py::make_tuple(to_array(r.cast.z), to_array(r.cast.s), to_array(r.cast.t));
    out["lines"] = r.lines;
    out["left_out"] = r.left_out;
    out["out_of_range"] = r.out_of_range;
    out["above_surface"] = r.above_surface;
    out["flagged"] = r.flagged;
    if (r.file.position)
        out["position"] = py::make_tuple(r.file.position->lat, r.file.position->lon);
    else
        out["position"] = py::none();
    out["position_source"] = std::string(pycnova::position_source_text(r.file.position_source));
    out["position_problem"] = py::bytes(r.file.position_problem);
    out["station"] = py::bytes(r.file.station);
    out["start_time"] = py::bytes(r.file.start_time);
    out["start_iso"] = r.file.start_iso;
    out["bad_flag"] = r.file.bad_flag ? py::cast(*r.file.bad_flag) : py::none();
    return out;
}

// The order of a cruise's stations, by the library's rule: each station's argument, start time
// ("YYYY-MM-DDTHH:MM:SS", empty when none) and file name.
std::vector<std::size_t> cruise_order(const std::vector<std::size_t>& arguments,
                                      const std::vector<std::string>& start_times,
                                      const std::vector<std::string>& names) {
    if (arguments.size() != start_times.size() || arguments.size() != names.size())
        throw py::value_error("cruise_order: arguments, start_times and names differ in length");
    std::vector<pycnova::CruiseStationKey> keys;
    keys.reserve(arguments.size());
    for (std::size_t k = 0; k < arguments.size(); ++k)
        keys.push_back({arguments[k], start_times[k], names[k]});
    return pycnova::cruise_order(keys);
}

}  // namespace

PYBIND11_MODULE(_pycnova, m) {
    m.doc() = "pycnova's library over contiguous float64 arrays; use the package pycnova instead";
    m.attr("GRAVITY") = pycnova::GRAVITY;
    m.attr("ALL_LEVELS") = pycnova::ALL_LEVELS;
    m.attr("LEVEL_COUNT") = pycnova::LEVEL_COUNT;
    m.attr("VERSION") = pycnova::VERSION;
    m.attr("EQUATOR_BAND") = pycnova::EQUATOR_BAND;
    m.attr("MIN_STEP_RATIO") = pycnova::MIN_STEP_RATIO;
    m.attr("BETA_BAND") = pycnova::BETA_BAND;
    py::tuple equators(pycnova::EQUATOR_NAMES.size());
    for (std::size_t k = 0; k < pycnova::EQUATOR_NAMES.size(); ++k)
        equators[k] = std::string(pycnova::EQUATOR_NAMES[k].name);
    m.attr("EQUATORS") = equators;
    m.attr("CF_INPUTS") = cf_table(pycnova::CF_INPUTS);
    m.attr("CF_INPUT_STANDARD_NAMES") = cf_input_standard_names();
    m.attr("CF_POSITIONS") = cf_table(pycnova::CF_POSITIONS);
    m.attr("CF_POSITION_AXES") = cf_position_axes();
    m.attr("CF_TIME_STANDARD_NAME") = std::string(pycnova::CF_TIME_STANDARD_NAME);
    m.attr("CF_QUANTITIES") = cf_table(pycnova::CF_QUANTITIES);
    m.attr("CF_VELOCITIES") = cf_table(pycnova::CF_VELOCITIES);
    m.attr("ECHO_LIMIT") = pycnova::ECHO_LIMIT;
    m.attr("PASCALS_PER_DECIBAR") = pycnova::PASCALS_PER_DECIBAR;
    m.def("density", &elementwise<pycnova::density>, py::arg("z"), py::arg("s"), py::arg("t"));
    m.def("depth_from_pressure", &elementwise<pycnova::depth_from_decibars>, py::arg("p"), py::arg("s"),
          py::arg("t"));
    m.def("profile", &profile, py::arg("z"), py::arg("s"), py::arg("t"), py::arg("skip_missing") = false,
          py::arg("reference_depth") = py::none(), py::arg("reference_pressure") = py::none());
    m.def("read", &read_input, py::arg("data"), py::arg("levels"), py::arg("path") = py::none());
    m.def("render_table", &render_table, py::arg("z"), py::arg("s"), py::arg("t"), py::arg("rho"),
          py::arg("pres"), py::arg("d"));
    m.def("grid_velocity", &grid_velocity, py::arg("d"), py::arg("lat"), py::arg("lon"),
          py::arg("wrap_global") = true, py::arg("equator") = "f-plane");
    m.def("read_cnv", &read_cnv, py::arg("data"), py::arg("depth"), py::arg("salinity"),
          py::arg("temperature"), py::arg("downcast"), py::arg("range_check"), py::arg("qc"),
          py::arg("accepted_flags"), py::arg("path") = py::none());
    m.def("cruise_order", &cruise_order, py::arg("arguments"), py::arg("start_times"), py::arg("names"));
    m.def("place_text", &pycnova::place_text, py::arg("line"), py::arg("column") = 0, py::arg("level") = 0);
    define_errors(m);
    m.def("section", &section, py::arg("z"), py::arg("s"), py::arg("t"), py::arg("lat"), py::arg("lon"));
    define_cf_inputs(m);
    define_ragged(m);
}

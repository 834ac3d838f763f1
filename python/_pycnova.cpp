// The compiled half of the Python package: the library's loops over contiguous float64 buffers, the
// reader, the table and the velocities of a section. Shapes, broadcasting, axis and exceptions for bad
// input belong to the Python layer (pycnova/__init__.py); here every array is 1-d, or a 2-d block of
// profiles, one per row.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// A new array of the same shape as `like` (1-d or 2-d).
Array same_shape(const Array& like) {
    return Array(std::vector<py::ssize_t>(like.shape(), like.shape() + like.ndim()));
}

// The density of every sample of three arrays of one length.
Array density(const Array& z, const Array& s, const Array& t) {
    const std::span<const double> zs = elements(z, "z");
    const std::span<const double> ss = elements(s, "s", z.shape(0));
    const std::span<const double> ts = elements(t, "t", z.shape(0));
    Array out = new_array(zs.size());
    double* const rho = out.mutable_data();
    {
        const py::gil_scoped_release release;
        for (std::size_t i = 0; i < zs.size(); ++i) rho[i] = pycnova::density(zs[i], ss[i], ts[i]);
    }
    return out;
}

// Every profile of a block: z, s and t are (casts, levels) arrays of one shape, levels at least 1.
// Returns density, pressure, reference density, specific-volume anomaly and geopotential anomaly.
py::tuple profile(const Array& z, const Array& s, const Array& t) {
    if (z.ndim() != 2 || s.ndim() != 2 || t.ndim() != 2)
        throw py::value_error("z, s and t must be 2-dimensional blocks of (casts, levels)");
    for (const Array* a : {&s, &t})
        if (a->shape(0) != z.shape(0) || a->shape(1) != z.shape(1))
            throw py::value_error("z, s and t must have the same shape");
    if (z.shape(1) < 1) throw py::value_error("a profile needs at least one level");
    const auto casts = static_cast<std::size_t>(z.shape(0));
    const auto levels = static_cast<std::size_t>(z.shape(1));

    Array rho = same_shape(z), pres = same_shape(z), rhoo = same_shape(z), delta = same_shape(z),
          d = same_shape(z);
    const double *zp = z.data(), *sp = s.data(), *tp = t.data();
    double *rhop = rho.mutable_data(), *presp = pres.mutable_data(), *rhoop = rhoo.mutable_data(),
           *deltap = delta.mutable_data(), *dp = d.mutable_data();
    {
        const py::gil_scoped_release release;
        for (std::size_t c = 0; c < casts; ++c) {
            const std::size_t at = c * levels;
            const pycnova::ProfileInput in{{zp + at, levels}, {sp + at, levels}, {tp + at, levels}};
            const pycnova::ProfileOutput out{{rhop + at, levels},
                                             {presp + at, levels},
                                             {rhoop + at, levels},
                                             {deltap + at, levels},
                                             {dp + at, levels}};
            pycnova::compute_profile(in, out);
        }
    }
    return py::make_tuple(rho, pres, rhoo, delta, d);
}

// A copy of a vector as a new array.
Array to_array(const std::vector<double>& values) {
    Array out = new_array(values.size());
    if (!values.empty()) std::memcpy(out.mutable_data(), values.data(), values.size() * sizeof(double));
    return out;
}

// The input format read from bytes: (z, s, t, None), or (None, None, None, error) where error is a
// dict of the error's number, text, line, column, level and token.
py::tuple read_input(const py::bytes& data, std::int32_t levels) {
    const std::string_view bytes = data;
    pycnova::ReadResult result;
    {
        const py::gil_scoped_release release;
        result = pycnova::read_cast(bytes, levels);
    }
    if (result.error) {
        const pycnova::Error& e = result.error;
        py::dict error;
        error["number"] = e.number;
        error["text"] = std::string(e.text);
        error["line"] = e.line;
        error["column"] = e.column;
        error["level"] = e.level;
        error["token"] = py::bytes(e.token);
        return py::make_tuple(py::none(), py::none(), py::none(), error);
    }
    return py::make_tuple(to_array(result.cast.z), to_array(result.cast.s), to_array(result.cast.t),
                          py::none());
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

// The names of the geostrophic errors, as the Python layer knows them.
constexpr std::pair<pycnova::GeostrophyError, const char*> GEOSTROPHY_ERROR_NAMES[] = {
    {pycnova::GeostrophyError::none, "none"},
    {pycnova::GeostrophyError::bad_position, "bad_position"},
    {pycnova::GeostrophyError::bad_cast, "bad_cast"},
    {pycnova::GeostrophyError::same_position, "same_position"},
    {pycnova::GeostrophyError::equator, "equator"},
    {pycnova::GeostrophyError::no_common_level, "no_common_level"},
    {pycnova::GeostrophyError::too_few_stations, "too_few_stations"},
};

// The name of a geostrophic error.
const char* error_name(pycnova::GeostrophyError error) {
    for (const auto& [e, name] : GEOSTROPHY_ERROR_NAMES)
        if (e == error) return name;
    return "unknown";
}

// The velocities of a section: one 1-d z, s and t per station (lists of equal length) and 1-d lat
// and lon. Returns (pairs, along, None) with pairs a list of (z, v, d_first, d_second, mid_lat,
// mid_lon, distance, coriolis), or (None, None, error) with error a dict of name, text and pair.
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
    if (result.error != pycnova::GeostrophyError::none) {
        py::dict error;
        error["name"] = error_name(result.error);
        error["text"] = std::string(pycnova::geostrophy_error_text(result.error));
        error["pair"] = result.failed_pair;
        return py::make_tuple(py::none(), py::none(), error);
    }
    py::list pairs;
    for (const pycnova::PairVelocity& p : result.pairs)
        pairs.append(py::make_tuple(to_array(p.z), to_array(p.v), to_array(p.d_first), to_array(p.d_second),
                                    p.mid.lat, p.mid.lon, p.distance, p.coriolis));
    return py::make_tuple(pairs, to_array(result.along), py::none());
}

}  // namespace

PYBIND11_MODULE(_pycnova, m) {
    m.doc() = "pycnova's library over contiguous float64 arrays; use the package pycnova instead";
    m.attr("GRAVITY") = pycnova::GRAVITY;
    m.attr("ALL_LEVELS") = pycnova::ALL_LEVELS;
    m.def("density", &density, py::arg("z"), py::arg("s"), py::arg("t"));
    m.def("profile", &profile, py::arg("z"), py::arg("s"), py::arg("t"));
    m.def("read", &read_input, py::arg("data"), py::arg("levels"));
    m.def("render_table", &render_table, py::arg("z"), py::arg("s"), py::arg("t"), py::arg("rho"),
          py::arg("pres"), py::arg("d"));
    m.def("section", &section, py::arg("z"), py::arg("s"), py::arg("t"), py::arg("lat"), py::arg("lon"));
}

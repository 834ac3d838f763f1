// The casts of a ragged array for the Python package, computed as pycnova-batch computes them: each
// cast's levels gathered by its row sizes, cleaned by the core's one rule (clean_cast: flags, range,
// surface, order, a pressure's depth) and computed by compute_profile_with, the results along the
// depth's sample dimension. The Python layer (pycnova/xarray.py) decodes the stored values and
// flags by the core's decodings first.
#include "bind_ragged.hpp"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "bind_errors.hpp"
#include "pycnova/cast.hpp"
#include "pycnova/cf_inputs.hpp"
#include "pycnova/place.hpp"
#include "pycnova/profile.hpp"
#include "pycnova/quality.hpp"

namespace py = pybind11;

namespace {

using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;
using Counts = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

[[noreturn]] void refuse(std::string words) {
    throw Raised{DATASET, pycnova::error_of(pycnova::catalogue::CF_REFUSED, std::move(words)), py::none()};
}

// "the cast at casts 1", as pycnova-batch names a cast of a ragged array.
std::string cast_named(const std::string& casts, std::size_t c) {
    return pycnova::cast_place_text(std::array{casts}, std::array{c});
}

// The names of what a refusal speaks of: the inputs', their row sizes' and the casts' dimension.
struct Names {
    std::array<std::string, 3> inputs, rows;
    std::string casts;
};

// The computation's choices, as pycnova.xarray.profile takes them.
struct Rules {
    bool qc = true, range_check = true, skipna = true;
    double pascals = 0.0;
    std::vector<double> accepted;
    std::optional<double> reference_depth, reference_pressure;
};

// Where each cast's values of each input start along that input's sample dimension, every row
// size checked against depth's and against the values held.
std::array<std::vector<std::size_t>, 3> row_starts(const std::array<Counts, 3>& rows,
                                                   const std::array<Array, 3>& values, const Names& names) {
    const auto casts = static_cast<std::size_t>(rows[0].size());
    std::array<std::vector<std::size_t>, 3> starts;
    for (std::size_t role = 0; role < 3; ++role) {
        if (static_cast<std::size_t>(rows[role].size()) != casts)
            refuse("row size " + names.rows[role] + " is not over the casts of " + names.rows[0]);
        std::size_t at = 0;
        for (std::size_t c = 0; c < casts; ++c) {
            starts[role].push_back(at);
            const long long own = rows[role].data()[c];
            const long long length = rows[0].data()[c];
            const std::string refused = pycnova::cf_row_size_text(
                cast_named(names.casts, c), names.rows[role], own, role == 0 ? std::string() : names.rows[0],
                static_cast<std::size_t>(std::max(length, 0LL)));
            if (!refused.empty()) refuse(refused);
            at += static_cast<std::size_t>(own);
        }
        if (at > static_cast<std::size_t>(values[role].size()))
            refuse(pycnova::cf_rows_beyond_text(names.rows[role], names.inputs[role]));
    }
    return starts;
}

// The five results along depth's sample dimension (NaN where missing) and the levels the rules
// made missing: flagged, out of range, above the surface; and whether a vertical value was below
// 0 and above 0.
py::tuple ragged_profiles(const std::array<Array, 3>& values, const std::array<Counts, 3>& rows,
                          const std::array<std::optional<Array>, 3>& flags,
                          const std::array<std::optional<Array>, 3>& profile_flags, const Rules& rules,
                          const Names& names) {
    const std::array<std::vector<std::size_t>, 3> starts = row_starts(rows, values, names);
    const auto n_obs = static_cast<std::size_t>(values[0].size());
    std::array<Array, 5> out;
    for (Array& o : out) {
        o = Array(static_cast<py::ssize_t>(n_obs));
        std::fill(o.mutable_data(), o.mutable_data() + n_obs, NaN);
    }
    const pycnova::CleanRules clean_rules{
        .qc = rules.qc, .range_check = rules.range_check, .vertical_name = names.inputs[0]};
    const pycnova::ProfileOptions options{rules.skipna, rules.reference_depth, rules.reference_pressure};
    std::array<std::int64_t, 3> counts{};
    bool below = false, above = false;
    pycnova::CastRecord cast;
    std::array<std::vector<double>, 5> results;
    for (std::size_t c = 0; c < starts[0].size(); ++c) {
        const auto n = static_cast<std::size_t>(rows[0].data()[c]);
        std::vector<double>* const into[3] = {&cast.z, &cast.s, &cast.t};
        for (std::size_t role = 0; role < 3; ++role) {
            // A cast's values of salinity and temperature are those of its first levels of depth.
            const auto own = static_cast<std::size_t>(rows[role].data()[c]);
            const double* from = values[role].data() + starts[role][c];
            into[role]->assign(from, from + own);
            into[role]->resize(n, NaN);
            cast.flags[role].clear();
            cast.accepted[role] = rules.accepted;
            if (flags[role]) {
                const double* f = flags[role]->data() + starts[role][c];
                cast.flags[role].assign(f, f + own);
                cast.flags[role].resize(n, NaN);
            }
            cast.profile_flags[role] = profile_flags[role] ? profile_flags[role]->data()[c] : NaN;
        }
        cast.pascals = rules.pascals;
        const pycnova::CleanResult clean = pycnova::clean_cast(cast, clean_rules);
        counts[0] += static_cast<std::int64_t>(clean.flagged);
        counts[1] += static_cast<std::int64_t>(clean.out_of_range);
        counts[2] += static_cast<std::int64_t>(clean.above_surface);
        below = below || clean.below;
        above = above || clean.above;
        if (clean.refused) {  // named by its cast, as pycnova-batch names it
            pycnova::Error error = clean.refused;
            error.detail = cast_named(names.casts, c) + ": " + error.detail;
            throw Raised{DATASET, std::move(error), py::none()};
        }
        for (std::vector<double>& r : results) r.assign(n, NaN);
        // Each cast's spans hold its n levels: the computation writes, or leaves every result NaN.
        (void)pycnova::compute_profile_with(
            {cast.z, cast.s, cast.t}, {results[0], results[1], results[2], results[3], results[4]}, options);
        for (std::size_t q = 0; q < 5; ++q) {
            if (clean.reversed) std::reverse(results[q].begin(), results[q].end());
            std::copy(results[q].begin(), results[q].end(), out[q].mutable_data() + starts[0][c]);
        }
    }
    return py::make_tuple(py::make_tuple(out[0], out[1], out[2], out[3], out[4]), counts, below, above);
}

}  // namespace

void define_ragged(py::module_& m) {
    m.attr("WOD_ACCEPTED_FLAGS") = pycnova::default_accepted_flags(pycnova::FlagScheme::wod);
    m.def(
        "ragged_profiles",
        [](const std::array<Array, 3>& values, const std::array<Counts, 3>& rows,
           const std::array<std::optional<Array>, 3>& flags,
           const std::array<std::optional<Array>, 3>& profile_flags, const std::vector<double>& accepted,
           bool qc, bool range_check, bool skipna, double pascals, std::optional<double> reference_depth,
           std::optional<double> reference_pressure, const std::array<std::string, 3>& inputs,
           const std::array<std::string, 3>& row_names, const std::string& casts) {
            const Rules rules{
                qc, range_check, skipna, pascals, accepted, reference_depth, reference_pressure};
            return ragged_profiles(values, rows, flags, profile_flags, rules, {inputs, row_names, casts});
        },
        py::arg("values"), py::arg("rows"), py::arg("flags"), py::arg("profile_flags"), py::arg("accepted"),
        py::arg("qc"), py::arg("range_check"), py::arg("skipna"), py::arg("pascals"),
        py::arg("reference_depth"), py::arg("reference_pressure"), py::arg("inputs"), py::arg("row_names"),
        py::arg("casts"));
}

// The library against the program over arbitrary bytes: read_cast for 98 levels and the program's
// read_levels give the same error number or the same values, bit for bit, and then compute_profile
// and COMPUTE_PROFILE the same results and render_table the lines of WRITE_RESULTS; with NaN levels
// missing and a reference depth, compute_profile_with is compute_profile on the valid levels down to
// the reference.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/table_lines.hpp"
#include "memory_source.hpp"
#include "program/compute_profile.hpp"
#include "program/constants.hpp"
#include "program/read_profile.hpp"
#include "pycnova/pycnova.hpp"

using pycnova::detail::READ_DONE;
using pycnova::detail::TableLine;

namespace {

Profile program;
const Profile ZERO{};

// The same bits, or both NaN: where two NaNs meet, or a NaN an infinity, IEEE leaves open which one
// survives, and the library's lanes and the program's scalar steps may keep either.
bool same(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
           (std::isnan(a) && std::isnan(b));
}

// The cast with NaN levels missing, its reference the depth of level `pick`: every valid level down
// to the first valid one at that depth has compute_profile's bits on those levels alone; the other
// levels have no anomaly, and missing levels nothing. Where no valid level is at that depth and two
// valid levels in a row enclose it, the reference lies between them: computed, and no anomaly from
// the lower of the two on.
void check_missing(const pycnova::Cast& c, std::size_t pick) {
    const std::size_t n = c.z.size();
    pycnova::ProfileOptions options;
    options.nan_is_missing = true;
    options.reference_depth = c.z[pick];
    std::vector<double> rho(n), pres(n), rhoo(n), delta(n), d(n);
    const int status =
        pycnova::compute_profile_with({c.z, c.s, c.t}, {rho, pres, rhoo, delta, d}, options).number;
    std::vector<std::size_t> kept;  // the valid levels down to the reference
    bool found = false, any = false;
    std::size_t previous = n, below = n;  // the last valid level seen; the lower of an enclosing pair
    for (std::size_t i = 0; i < n; ++i) {
        const bool valid = !(std::isnan(c.z[i]) || std::isnan(c.s[i]) || std::isnan(c.t[i]));
        if (!valid) {
            if (!std::isnan(rho[i]) || !std::isnan(d[i])) std::abort();
            continue;
        }
        any = true;
        if (!found) kept.push_back(i);
        found = found || c.z[i] == c.z[pick];
        if (below == n && previous < n && c.z[previous] < c.z[pick] && c.z[pick] < c.z[i]) below = i;
        previous = i;
    }
    if (!found && below < n) {
        if (status != 0) std::abort();
        for (std::size_t i = below; i < n; ++i)
            if (!std::isnan(d[i])) std::abort();
        return;
    }
    const int want = !any ? pycnova::catalogue::EMPTY : found ? 0 : pycnova::catalogue::WITHOUT_REFERENCE;
    if (status != want) std::abort();
    if (!found) kept.clear();
    std::vector<double> z, s, t;
    for (const std::size_t i : kept) {
        z.push_back(c.z[i]);
        s.push_back(c.s[i]);
        t.push_back(c.t[i]);
    }
    const std::size_t m = kept.size();
    std::vector<double> prho(m), ppres(m), prhoo(m), pdelta(m), pd(m);
    if (m > 0 && pycnova::compute_profile({z, s, t}, {prho, ppres, prhoo, pdelta, pd})) std::abort();
    for (std::size_t k = 0; k < m; ++k) {
        const std::size_t i = kept[k];
        if (!same(rho[i], prho[k]) || !same(pres[i], ppres[k]) || !same(rhoo[i], prhoo[k]) ||
            !same(delta[i], pdelta[k]) || !same(d[i], pd[k]))
            std::abort();
    }
    for (std::size_t i = (m > 0 ? kept.back() + 1 : 0); i < n; ++i)
        if (!std::isnan(d[i])) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    program = ZERO;
    MemorySource memory{bytes};
    const int error = read_levels(memory_source(memory), program, LEVEL_COUNT);
    const pycnova::ReadResult read = pycnova::read_cast(bytes);
    if (read.error.number != error) std::abort();
    if (error != READ_DONE) {
        if (read.error.text != pycnova::error_text(error) || read.error.level < 0 || read.error.line < 1)
            std::abort();
        return 0;
    }
    const pycnova::Cast& c = read.cast;
    if (c.z.size() != std::size_t{LEVEL_COUNT}) std::abort();

    COMPUTE_PROFILE(program, LEVEL_COUNT, 0.0, 35.0);
    const std::size_t n = c.z.size();
    std::vector<double> rho(n), pres(n), rhoo(n), delta(n), d(n);
    if (pycnova::compute_profile({c.z, c.s, c.t}, {rho, pres, rhoo, delta, d})) std::abort();
    std::string table;
    TableLine line;
    render_header(line);
    table += line.view();
    for (std::int32_t i = 1; i <= LEVEL_COUNT; ++i) {
        const auto k = static_cast<std::size_t>(i - 1);
        if (!same(c.z[k], program.Z(i)) || !same(c.s[k], program.S(i)) || !same(c.t[k], program.T(i)) ||
            !same(rho[k], program.RHO(i)) || !same(pres[k], program.PRES(i)) ||
            !same(rhoo[k], program.RHOO(i)) || !same(delta[k], program.DELTA(i)) || !same(d[k], program.D(i)))
            std::abort();
        const double values[] = {program.Z(i),   program.S(i),    program.T(i),
                                 program.RHO(i), program.PRES(i), program.D(i)};
        render_level(line, values);
        table += line.view();
    }
    if (pycnova::render_table({c.z, c.s, c.t, rho, pres, d}) != table) std::abort();
    check_missing(c, size % n);
    return 0;
}

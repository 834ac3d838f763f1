// The library against the program over arbitrary bytes: read_cast for 98 levels and the program's
// read_levels give the same error number or the same values, bit for bit, and then compute_profile
// and COMPUTE_PROFILE the same results and render_table the lines of WRITE_RESULTS.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/table.hpp"
#include "memory_source.hpp"
#include "program/compute_profile.hpp"
#include "program/constants.hpp"
#include "program/read_profile.hpp"
#include "pycnova/pycnova.hpp"

namespace {

Profile program;
const Profile ZERO{};

bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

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
    if (!pycnova::compute_profile({c.z, c.s, c.t}, {rho, pres, rhoo, delta, d})) std::abort();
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
    return 0;
}

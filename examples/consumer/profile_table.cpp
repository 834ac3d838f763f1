// profile_table FILE [all]: reads a profile in pycnova's input format and writes its result table
// to standard output; with "all", every level the file gives instead of the first 98.
#include <pycnova/pycnova.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: profile_table FILE [all]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const std::int32_t levels = argc > 2 && std::string(argv[2]) == "all" ? pycnova::ALL_LEVELS : 98;

    const pycnova::ReadResult read = pycnova::read_cast(bytes, levels);
    if (read.error) {
        std::fprintf(stderr, "%s: error %d at line %lld, column %lld, level %d: %.*s\n", argv[1],
                     read.error.number, static_cast<long long>(read.error.line),
                     static_cast<long long>(read.error.column), read.error.level,
                     static_cast<int>(read.error.text.size()), read.error.text.data());
        return 1;
    }
    const pycnova::Cast& cast = read.cast;
    const std::size_t n = cast.z.size();
    std::vector<double> rho(n), pres(n), rhoo(n), delta(n), d(n);
    if (const pycnova::Error error =
            pycnova::compute_profile({cast.z, cast.s, cast.t}, {rho, pres, rhoo, delta, d})) {
        std::fprintf(stderr, "%s: error %d: %.*s\n", argv[1], error.number,
                     static_cast<int>(error.text.size()), error.text.data());
        return 1;
    }
    const std::string table = pycnova::render_table({cast.z, cast.s, cast.t, rho, pres, d});
    std::fwrite(table.data(), 1, table.size(), stdout);
    return 0;
}

// The floor for tables: what a CSV-to-CSV run of pycnova-batch cannot do without, and nothing else.
// It reads the table a large block at a time, finds each row's depth, salinity and temperature
// (the columns 2 to 4 of the benchmark's table), parses them with a correctly rounded parser
// (Debian's fast_float), and writes each row with five doubles after it as shortest round-trip
// decimals, in large writes. The decimals are written by the fastest exact way measured: the
// library's put_shortest (Dragonbox's digits, laid out as std::to_chars does), which took 545
// million instructions for 2,000 casts where fmt's compiled "{}" took 740 million.
// It computes nothing: the five doubles are the three numbers, each times one constant of 17
// digits, so that their decimals are about as long as the results' (16 or 17 digits).
//
//   pycnova_table_floor INPUT.csv OUTPUT.csv
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include <fast_float/fast_float.h>

#include "pycnova/shortest_decimal.hpp"

using pycnova::put_shortest;
using pycnova::SHORTEST_DECIMAL_BYTES;
using pycnova::SHORTEST_DECIMAL_ROOM;

namespace {

constexpr std::size_t READ_BYTES = std::size_t{1024} * 1024;
constexpr std::size_t WRITE_BYTES = std::size_t{1024} * 1024;

struct Output {
    int fd;
    std::string buffer;
};

bool flush(Output& out) {
    const char* p = out.buffer.data();
    std::size_t left = out.buffer.size();
    while (left > 0) {
        const ssize_t n = write(out.fd, p, left);
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    out.buffer.clear();
    return true;
}

// The field after the `skip`-th comma of `row`, parsed; false for anything not a number.
bool number_after(const char* row, const char* end, int skip, double& value) {
    const char* p = row;
    for (int k = 0; k < skip; ++k) {
        p = static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(end - p)));
        if (p == nullptr) return false;
        ++p;
    }
    const char* last = static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(end - p)));
    if (last == nullptr) last = end;
    const auto parsed = fast_float::from_chars(p, last, value);
    return parsed.ec == std::errc{} && parsed.ptr == last;
}

// One row: the row, five decimals, a line feed.
bool put_row(Output& out, const char* row, const char* end) {
    if (end > row && end[-1] == '\r') --end;
    double z = 0, s = 0, t = 0;
    if (!number_after(row, end, 1, z) || !number_after(row, end, 2, s) || !number_after(row, end, 3, t))
        return false;
    const double values[] = {s * 29.793412872160937, z * 10020.971132173419, t * 36.770135711257891,
                             s * 1.7253412879134567e-7, z * 9.9981234567890113};
    out.buffer.append(row, end);
    char text[5 * (1 + SHORTEST_DECIMAL_BYTES) + SHORTEST_DECIMAL_ROOM];
    char* p = text;
    for (const double x : values) {
        *p++ = ',';
        p = put_shortest(p, x);
    }
    *p++ = '\n';
    out.buffer.append(text, p);
    return out.buffer.size() < WRITE_BYTES || flush(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: pycnova_table_floor INPUT.csv OUTPUT.csv\n", stderr);
        return 2;
    }
    const int in = open(argv[1], O_RDONLY);
    Output out{open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644), {}};
    if (in < 0 || out.fd < 0) {
        std::perror("pycnova_table_floor");
        return 1;
    }
    out.buffer.reserve(WRITE_BYTES + 4096);
    std::string pending;
    std::size_t first = 0;  // the first byte not yet taken
    bool header = true;
    for (bool ended = false; !ended;) {
        pending.erase(0, first);
        first = 0;
        const std::size_t had = pending.size();
        pending.resize(had + READ_BYTES);
        const ssize_t n = read(in, pending.data() + had, READ_BYTES);
        if (n < 0) {
            std::perror("pycnova_table_floor");
            return 1;
        }
        pending.resize(had + static_cast<std::size_t>(n));
        ended = n == 0;
        for (;;) {
            const char* const row = pending.data() + first;
            const auto* lf = static_cast<const char*>(std::memchr(row, '\n', pending.size() - first));
            if (lf == nullptr) {
                if (!ended || first == pending.size()) break;
                lf = pending.data() + pending.size();
            }
            first = std::min(static_cast<std::size_t>(lf - pending.data()) + 1, pending.size());
            if (header) {
                out.buffer.append(row, lf);
                out.buffer +=
                    ",density,pressure,reference_density,specific_volume_anomaly,geopotential_anomaly\n";
                header = false;
            } else if (lf > row && !put_row(out, row, lf)) {
                std::fputs("pycnova_table_floor: a row without three numbers\n", stderr);
                return 1;
            }
        }
    }
    if (!flush(out) || close(out.fd) != 0) {
        std::perror("pycnova_table_floor");
        return 1;
    }
    return 0;
}

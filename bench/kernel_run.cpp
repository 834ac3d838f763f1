// The profile computation over many casts against its streaming floor, in alternating rounds on
// one thread: levels per second of each, and the ratio of the two within each round.
//
// The casts are the example's levels with salinity and temperature moved a little per cast, laid
// out row-major (a cast's levels contiguous), as a (casts, levels) array of numpy or a table gives
// them, on one depth grid, at the same depths given for each cast, and at depths of each its own.
// The floor reads the three inputs and writes the five results of every level with the least
// arithmetic that touches them all; both write into the same result arrays.
//
//   pycnova_kernel_run [--casts N] [--rounds R] [--smoke]
//
// Pin it to one core (taskset -c K) for figures: the rounds alternate, so load on the machine
// moves both sides of a ratio alike.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "bench/sample_profile.hpp"
#include "pycnova/profile.hpp"

namespace {

constexpr std::size_t LEVELS = LEVEL_COUNT;

struct Casts {
    std::size_t count = 0;
    std::vector<double> z, s, t;                    // count * LEVELS each, row-major
    std::vector<double> other_z;                    // each cast's depths moved by its own millimetres
    std::vector<double> rho, pres, rhoo, delta, d;  // the results, likewise
};

Casts make_casts(std::size_t count) {
    const Profile& p = SAMPLE_PROFILE();
    Casts c;
    c.count = count;
    const std::size_t n = count * LEVELS;
    for (std::vector<double>* v : {&c.z, &c.other_z, &c.s, &c.t, &c.rho, &c.pres, &c.rhoo, &c.delta, &c.d})
        v->assign(n, 0.0);
    for (std::size_t k = 0; k < count; ++k) {
        const double shift = double(static_cast<int>(k % 101) - 50) / 50.0;
        for (std::size_t i = 0; i < LEVELS; ++i) {
            c.z[k * LEVELS + i] = p.Z.value[i];
            c.other_z[k * LEVELS + i] = p.Z.value[i] + 0.001 * double(k % 1000);
            c.s[k * LEVELS + i] = p.S.value[i] + 0.05 * shift;
            c.t[k * LEVELS + i] = p.T.value[i] + shift + 0.001 * double((k * 7 + i) % 13);
        }
    }
    return c;
}

// Reads z, s, t and writes the five results at every level: the memory traffic of the kernel.
void floor_pass(Casts& c) {
    const std::size_t n = c.count * LEVELS;
    const double* z = c.z.data();
    const double* s = c.s.data();
    const double* t = c.t.data();
    double* rho = c.rho.data();
    double* pres = c.pres.data();
    double* rhoo = c.rhoo.data();
    double* delta = c.delta.data();
    double* d = c.d.data();
    for (std::size_t i = 0; i < n; ++i) {
        rho[i] = z[i] + s[i];
        pres[i] = s[i] + t[i];
        rhoo[i] = t[i] + z[i];
        delta[i] = z[i] - s[i];
        d[i] = s[i] - t[i];
    }
}

// The library's many-casts entry on every cast, with the depths of `z`: each cast's own, or one grid.
void kernel_on(Casts& c, std::span<const double> z) {
    if (pycnova::compute_profiles({LEVELS, z, c.s, c.t}, {c.rho, c.pres, c.rhoo, c.delta, c.d})) std::abort();
}

// Every cast at the same depths, given for each: the reference ocean is computed once for them.
void kernel_own_depths(Casts& c) { kernel_on(c, c.z); }

// Every cast at depths of its own, no two casts in a row alike: the reference ocean at every level.
void kernel_other_depths(Casts& c) { kernel_on(c, c.other_z); }

// All on one depth grid, as a grid's columns or numpy's broadcast depths are.
void kernel_shared_depths(Casts& c) { kernel_on(c, std::span(c.z.data(), LEVELS)); }

// Seconds of one call of pass(c).
double timed(void (*pass)(Casts&), Casts& c) {
    const auto start = std::chrono::steady_clock::now();
    pass(c);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 == 1 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

void report(const char* what, const std::vector<double>& values, const char* unit) {
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    std::printf("%-32s %12.4g %s (%.4g to %.4g)\n", what, median(values), unit, *low, *high);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t casts = 20000;
    int rounds = 15;
    for (int a = 1; a < argc; ++a) {
        const std::string_view arg = argv[a];
        if (arg == "--smoke") {
            casts = 200;
            rounds = 1;
        } else if (arg == "--casts" && a + 1 < argc) {
            casts = std::strtoul(argv[++a], nullptr, 10);
        } else if (arg == "--rounds" && a + 1 < argc) {
            rounds = std::atoi(argv[++a]);
        } else {
            std::fprintf(stderr, "usage: %s [--casts N] [--rounds R] [--smoke]\n", argv[0]);
            return 2;
        }
    }
    if (casts == 0 || rounds < 1) return 2;
    Casts c = make_casts(casts);
    const double levels = double(casts * LEVELS);
    struct Side {
        const char* name;
        void (*pass)(Casts&);
        std::vector<double> rate, ratio;
    };
    Side floor{"floor (read 3, write 5)", floor_pass, {}, {}};
    Side sides[] = {{"kernel, one depth grid", kernel_shared_depths, {}, {}},
                    {"kernel, each cast, alike depths", kernel_own_depths, {}, {}},
                    {"kernel, each cast, own depths", kernel_other_depths, {}, {}}};
    (void)timed(floor.pass, c);  // every page touched once before the first round
    for (int r = 0; r < rounds; ++r) {
        for (Side& side : sides) {
            const double f = timed(floor.pass, c);
            const double k = timed(side.pass, c);
            floor.rate.push_back(levels / f);
            side.rate.push_back(levels / k);
            side.ratio.push_back(k / f);
        }
    }
    std::printf("%zu casts of %zu levels, %d rounds; median (range)\n", casts, LEVELS, rounds);
    report(floor.name, floor.rate, "levels/s");
    for (const Side& side : sides) {
        report(side.name, side.rate, "levels/s");
        report("  its time over the floor's", side.ratio, "");
    }
    return 0;
}

// Time per item of the physics: one DENSITY evaluation, one level of the profile computation.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "bench/sample_profile.hpp"
#include "core/equation_of_state.hpp"
#include "program/compute_profile.hpp"
#include "program/constants.hpp"

using pycnova::detail::DENSITY;

namespace {

// One DENSITY call per item, cycling through the levels of the sample profile.
void density(benchmark::State& state) {
    const Profile& p = SAMPLE_PROFILE();
    double rho = 0.0;
    std::int32_t i = 1;
    for (auto _ : state) {
        DENSITY(p.T.value[i - 1], p.S.value[i - 1], p.Z.value[i - 1], rho);
        benchmark::DoNotOptimize(rho);
        i = i == LEVEL_COUNT ? 1 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(density);

// The whole computation of a profile; an item is one level (two DENSITY calls and the integration).
void compute_profile(benchmark::State& state) {
    static Profile p;
    p = SAMPLE_PROFILE();
    const double REF_TEMPERATURE = 0.0;
    const double REF_SALINITY = 35.0;
    for (auto _ : state) {
        COMPUTE_PROFILE(p, LEVEL_COUNT, REF_TEMPERATURE, REF_SALINITY);
        benchmark::DoNotOptimize(p.D.value[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * LEVEL_COUNT);
}
BENCHMARK(compute_profile);

}  // namespace

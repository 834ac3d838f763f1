// Time per item of the profile files: one level read from the whole example profile by the free-form
// reader, one number laid out by FORMAT_FIXED; and of a table's results, one number as its shortest
// decimal by put_shortest, beside the Dragonbox digits alone that it lays out.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#define FMT_HEADER_ONLY
#include <fmt/format.h>

#include "bench/sample_profile.hpp"
#include "core/format_fixed.hpp"
#include "core/records.hpp"
#include "memory_source.hpp"
#include "program/compute_profile.hpp"
#include "program/constants.hpp"
#include "program/read_profile.hpp"
#include "pycnova/shortest_decimal.hpp"

using pycnova::detail::FixedField;
using pycnova::detail::FORMAT_FIXED;
using pycnova::detail::READ_DONE;

namespace {

// The whole example profile from memory, header step included; an item is one level of three values.
void read_profile(benchmark::State& state) {
    static Profile p;
    for (auto _ : state) {
        MemorySource memory{SAMPLE_TEXT()};
        if (read_levels(memory_source(memory), p, LEVEL_COUNT) != READ_DONE) {
            state.SkipWithError("the example profile did not read");
            break;
        }
        benchmark::DoNotOptimize(p.T.value[LEVEL_COUNT - 1]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * LEVEL_COUNT);
}
BENCHMARK(read_profile);

// The 588 numbers of the example's result table, in the order the table writes them.
std::vector<double> table_numbers() {
    static Profile p;
    p = SAMPLE_PROFILE();
    const double REF_TEMPERATURE = 0.0;
    const double REF_SALINITY = 35.0;
    COMPUTE_PROFILE(p, LEVEL_COUNT, REF_TEMPERATURE, REF_SALINITY);
    std::vector<double> numbers;
    for (std::int32_t i = 1; i <= LEVEL_COUNT; ++i)
        for (double x : {p.Z(i), p.S(i), p.T(i), p.RHO(i), p.PRES(i), p.D(i)}) numbers.push_back(x);
    return numbers;
}

// One FORMAT_FIXED field of 18 characters with 3 decimals per item, over the table's numbers.
void format_fixed(benchmark::State& state) {
    const std::vector<double> numbers = table_numbers();
    std::size_t k = 0;
    for (auto _ : state) {
        FixedField field = FORMAT_FIXED(numbers[k], 18, 3);
        benchmark::DoNotOptimize(field);
        k = k + 1 == numbers.size() ? 0 : k + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(format_fixed);

// The example's results of 16 or 17 digits, as a table's rows have them.
std::vector<double> result_numbers() {
    std::vector<double> numbers = table_numbers();
    std::erase_if(numbers, [](double x) { return x == 0; });
    return numbers;
}

// One number's shortest decimal by put_shortest, digits and layout.
void put_shortest(benchmark::State& state) {
    const std::vector<double> numbers = result_numbers();
    char text[pycnova::SHORTEST_DECIMAL_ROOM];
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pycnova::put_shortest(text, numbers[k]));
        benchmark::ClobberMemory();
        k = k + 1 == numbers.size() ? 0 : k + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(put_shortest);

// Its first step alone: Dragonbox's significand and exponent of the same numbers.
void shortest_digits(benchmark::State& state) {
    const std::vector<double> numbers = result_numbers();
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fmt::detail::dragonbox::to_decimal(numbers[k]));
        k = k + 1 == numbers.size() ? 0 : k + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(shortest_digits);

}  // namespace

// The library against the program's own routines: the same values, bit for bit, for the example and
// for fuzzed profiles, and the example's result file; the places its errors name; any number of levels.
#include "pycnova/pycnova.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bits.hpp"
#include "core/equation_of_state.hpp"
#include "memory_source.hpp"
#include "program/compute_profile.hpp"
#include "program/constants.hpp"
#include "program/read_profile.hpp"

using pycnova::detail::DENSITY;
using pycnova::detail::READ_DONE;

namespace {

namespace fs = std::filesystem;

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

const std::string EXAMPLE = file_bytes(PYCNOVA_SOURCE_DIR "/examples/input_example_pycnova.dat");
const std::string EXAMPLE_RESULT = file_bytes(PYCNOVA_SOURCE_DIR "/tests/data/output_example.dat");

// The library's results for one cast, in arrays it owns.
struct Results {
    std::vector<double> rho, pres, rhoo, delta, d;
    explicit Results(std::size_t n) : rho(n), pres(n), rhoo(n), delta(n), d(n) {}
    pycnova::ProfileOutput out() { return {rho, pres, rhoo, delta, d}; }
};

Results compute(const pycnova::Cast& cast) {
    Results r(cast.z.size());
    EXPECT_EQ(pycnova::compute_profile({cast.z, cast.s, cast.t}, r.out()).number, 0);
    return r;
}

std::string table_of(const pycnova::Cast& cast, const Results& r) {
    return pycnova::render_table({cast.z, cast.s, cast.t, r.rho, r.pres, r.d});
}

// Reads `bytes` as the program does, computes the program's profile, and checks that the library
// reads and computes the same, bit for bit. (Both render with the core's line renderer; the process
// tests compare the files of the program and pycnova-batch.)
void expect_same_as_program(const std::string& bytes) {
    auto program = std::make_unique<Profile>();
    MemorySource memory{bytes};
    const int error = read_levels(memory_source(memory), *program, LEVEL_COUNT);
    const pycnova::ReadResult read = pycnova::read_cast(bytes);
    ASSERT_EQ(read.error.number, error) << bytes;
    if (error != READ_DONE) return;
    ASSERT_EQ(read.cast.z.size(), std::size_t{LEVEL_COUNT});
    COMPUTE_PROFILE(*program, LEVEL_COUNT, 0.0, 35.0);
    const Results r = compute(read.cast);
    for (std::int32_t i = 1; i <= LEVEL_COUNT; ++i) {
        const auto k = static_cast<std::size_t>(i - 1);
        SCOPED_TRACE(i);
        ASSERT_TRUE(same_bits(read.cast.z[k], program->Z(i)));
        ASSERT_TRUE(same_bits(read.cast.s[k], program->S(i)));
        ASSERT_TRUE(same_bits(read.cast.t[k], program->T(i)));
        ASSERT_TRUE(same_bits(r.rho[k], program->RHO(i)));
        ASSERT_TRUE(same_bits(r.pres[k], program->PRES(i)));
        ASSERT_TRUE(same_bits(r.rhoo[k], program->RHOO(i)));
        ASSERT_TRUE(same_bits(r.delta[k], program->DELTA(i)));
        ASSERT_TRUE(same_bits(r.d[k], program->D(i)));
    }
}

TEST(Library, ExampleIsTheProgramsResultFile) {
    const pycnova::ReadResult read = pycnova::read_cast(EXAMPLE);
    ASSERT_FALSE(read.error);
    EXPECT_EQ(table_of(read.cast, compute(read.cast)), EXAMPLE_RESULT);
    expect_same_as_program(EXAMPLE);
}

// A number as an input file may write it: shortest, fixed, or with an exponent after E or D.
std::string written(double x, std::mt19937_64& random) {
    char text[64];
    switch (random() % 5) {
        case 0:
            std::snprintf(text, sizeof text, "%.17g", x);
            break;
        case 1:
            std::snprintf(text, sizeof text, "%.3f", x);
            break;
        case 2:
            std::snprintf(text, sizeof text, "%.6E", x);
            break;
        case 3: {
            std::snprintf(text, sizeof text, "%.9e", x);
            for (char* c = text; *c; ++c)
                if (*c == 'e') *c = 'D';
            break;
        }
        default:
            std::snprintf(text, sizeof text, "%.4e", x);
            break;
    }
    return text;
}

// A profile text of 98 levels (sometimes fewer or more) over wide ranges, with the separators,
// blank records, null values and line ends the format allows, and now and then a fault.
std::string fuzzed_profile(std::mt19937_64& random) {
    std::uniform_real_distribution<double> depth(-100, 12000), salinity(-5, 60), temperature(-10, 45);
    const char* const separators[] = {" ", "  ", "\t", ",", " , "};
    const char* const line_ends[] = {"\n", "\r\n"};
    const int levels = random() % 8 == 0 ? 90 + int(random() % 20) : LEVEL_COUNT;
    std::string text = "depth salinity temperature";
    text += line_ends[random() % 2];
    for (int i = 0; i < levels; ++i) {
        if (random() % 20 == 0) text += "   \n";  // a blank record, passed over
        const double values[] = {depth(random), salinity(random), temperature(random)};
        for (int k = 0; k < 3; ++k) {
            if (k > 0) text += separators[random() % std::size(separators)];
            const auto what = random() % 1000;
            if (what == 0)
                text += "";  // a null value after a comma, or a record that runs on to the next
            else if (what == 1)
                text += "1*";  // a null value by repetition
            else if (what == 2)
                text += "x";  // not an item of a number
            else if (what == 3)
                text += "0x1p3";  // not a number for the reader either
            else
                text += written(values[k], random);
        }
        if (random() % 30 == 0) text += " / trailing";
        text += line_ends[random() % 2];
    }
    return text;
}

TEST(Library, FuzzedProfilesAreTheProgramsBitForBit) {
    std::mt19937_64 random(20261222);
    int read_ok = 0;
    for (int n = 0; n < 3000; ++n) {
        const std::string text = fuzzed_profile(random);
        SCOPED_TRACE(n);
        expect_same_as_program(text);
        read_ok += pycnova::read_cast(text).error ? 0 : 1;
        if (testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(read_ok, 1000);  // the fuzzing reaches the computation, not only the errors
    EXPECT_LT(read_ok, 3000);  // and the errors
}

TEST(Library, DensityIsTheProgramsDensity) {
    for (const double t : {-2.0, 0.0, 4.5, 30.0})
        for (const double s : {0.0, 34.7, 40.0})
            for (const double z : {0.0, 1000.0, 11000.0}) {
                double rho = 0;
                DENSITY(t, s, z, rho);
                EXPECT_TRUE(same_bits(pycnova::density_anomaly(z, s, t), rho));
                EXPECT_TRUE(same_bits(pycnova::density(z, s, t), rho + 1000.0));
            }
}

TEST(Library, ErrorsCarryTheNumberTextAndPlace) {
    struct Row {
        const char* name;
        std::string input;
        std::int32_t levels;
        int number;
        std::int64_t line, column;
        std::int32_t level;
        const char* token;
    };
    const Row rows[] = {
        {"empty input", "", 1, 24, 1, 0, 0, ""},
        {"header only", "h\n", 1, 24, 2, 0, 1, ""},
        {"level missing", "h\n1 2 3\n", 2, 24, 3, 0, 2, ""},
        {"last value missing", "h\n1 2\n", 1, 24, 3, 0, 1, ""},
        {"conversion", "h\n1 2 3\n4 1E5.5 6\n", 2, 64, 3, 3, 2, "1E5.5"},
        {"syntax", "h\n1 2 3\n\n 4 5 6\n7 8 ++9\n", 3, 59, 5, 5, 3, "++9"},
        {"truth value", "h\n1,.true.,3\n", 1, 64, 2, 3, 1, ".true."},
        {"quoted text", "h\n1 'ab''c' 3\n", 1, 64, 2, 3, 1, "'ab''c'"},
        {"open quote", "h\n1 2 'abc\ndef\n", 1, 59, 2, 5, 1, "'abc"},
        {"parenthesis", "h\n1 ) 3\n", 1, 59, 2, 3, 1, ")"},
        {"every level, last one cut", "h\n1 2 3\n4 5\n", pycnova::ALL_LEVELS, 24, 4, 0, 2, ""},
        {"every level, none", "h\n\n  \n", pycnova::ALL_LEVELS, 24, 4, 0, 1, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const pycnova::Error e = pycnova::read_cast(row.input, row.levels).error;
        EXPECT_EQ(e.number, row.number);
        EXPECT_EQ(e.text, pycnova::error_text(row.number));
        EXPECT_EQ(e.line, row.line);
        EXPECT_EQ(e.column, row.column);
        EXPECT_EQ(e.level, row.level);
        EXPECT_EQ(e.token, row.token);
    }
    EXPECT_EQ(pycnova::error_text(64), "input conversion error, unit %d, file %s");
    EXPECT_EQ(pycnova::error_text(12345), "%s");
    // The words without the report's unit and file; a text without them is whole.
    EXPECT_EQ(pycnova::error_words(59), "list-directed I/O syntax error");
    EXPECT_EQ(pycnova::error_words(98), "cannot allocate memory for the file buffer - out of memory");
    EXPECT_EQ(pycnova::error_words(41), "insufficient virtual memory");
}

// The profile text of `levels` levels, level i at depth 10 i.
std::string levels_text(int levels, const char* after = "") {
    std::string text = "z S T\r\n";
    for (int i = 1; i <= levels; ++i) text += std::to_string(10 * i) + " 35.0 4.0\r\n";
    return text + after;
}

TEST(Library, EveryLevelToTheEndOfTheData) {
    for (const int levels : {1, 2, 45, 98, 500}) {
        SCOPED_TRACE(levels);
        const pycnova::ReadResult read =
            pycnova::read_cast(levels_text(levels, "\n  \t\r\n"), pycnova::ALL_LEVELS);
        ASSERT_FALSE(read.error);
        ASSERT_EQ(read.cast.z.size(), std::size_t(levels));
        EXPECT_TRUE(same_bits(read.cast.z.back(), 10.0 * levels));
        const Results r = compute(read.cast);
        EXPECT_TRUE(same_bits(r.d.back(), 0.0));
        // Cut to its first 98 levels, a longer cast is the program's.
        if (levels >= LEVEL_COUNT) expect_same_as_program(levels_text(levels));
    }
    // A fixed count ignores what follows it; fewer levels than asked are an error at the next one.
    EXPECT_EQ(pycnova::read_cast(levels_text(3, "garbage )\n"), 3).cast.z.size(), 3u);
    EXPECT_EQ(pycnova::read_cast(levels_text(97)).error.level, 98);
    EXPECT_EQ(pycnova::read_cast(levels_text(3, "garbage )\n"), pycnova::ALL_LEVELS).error.number, 59);
}

TEST(Library, ComputeRefusesSpansOfDifferentLengths) {
    const std::vector<double> z{0, 100}, s{35, 35}, t{4};
    Results r(2);
    EXPECT_EQ(pycnova::compute_profile({z, s, t}, r.out()).number, pycnova::catalogue::UNEQUAL_LENGTHS);
    EXPECT_EQ(pycnova::compute_profile({{}, {}, {}}, Results(0).out()).number, pycnova::catalogue::EMPTY);
    const std::vector<double> t2{4, 4};
    Results short_out(1);
    EXPECT_EQ(pycnova::compute_profile({z, s, t2}, short_out.out()).number,
              pycnova::catalogue::UNEQUAL_LENGTHS);
    EXPECT_TRUE(pycnova::render_table({z, s, t, r.rho, r.pres, r.d}).empty());
}

TEST(Library, ReferenceOceanOfItsOwn) {
    const std::vector<double> z{0, 500, 1000}, s{34.8, 34.8, 34.8}, t{2, 2, 2};
    Results r(3);
    ASSERT_EQ(pycnova::compute_profile({z, s, t}, r.out(), {.salinity = 34.8, .temperature = 2.0}).number, 0);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_TRUE(same_bits(r.rho[k], r.rhoo[k]));
        EXPECT_TRUE(same_bits(r.d[k], 0.0));
    }
}

// Many threads at once, each reading, computing and rendering: every table the example's.
TEST(Library, SafeFromManyThreadsAtOnce) {
    std::vector<std::string> tables(8);
    std::vector<std::thread> threads;
    for (std::string& table : tables)
        threads.emplace_back([&table] {
            for (int n = 0; n < 20; ++n) {
                const pycnova::ReadResult read = pycnova::read_cast(EXAMPLE);
                table = table_of(read.cast, compute(read.cast));
            }
        });
    for (std::thread& t : threads) t.join();
    for (const std::string& table : tables) EXPECT_EQ(table, EXAMPLE_RESULT);
}

}  // namespace

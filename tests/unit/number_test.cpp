// One number grammar for a table's fields and a .cnv file's values: every case read by the grammar
// itself, by a table's field (as it stands, between blanks and quoted) and by the .cnv reader.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "bits.hpp"
#include "pycnova/cnv.hpp"
#include "pycnova/csv.hpp"
#include "pycnova/number.hpp"

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct Case {
    std::string_view text;
    std::optional<double> value;  // none: refused
};

const Case CASES[] = {
    {"12.5", 12.5},
    {"-0", -0.0},
    {"0.1", 0.1},
    {"+5", 5.0},
    {"-35.25", -35.25},
    {".5", 0.5},
    {"5.", 5.0},
    {"1e3", 1000.0},
    {"1E-2", 0.01},
    {"2.5e+1", 25.0},
    {"-9.990e-29", -9.990e-29},
    {"3.14159265358979323846264338327950288", 3.14159265358979323846264338327950288},
    {"12345678901234567890", 12345678901234567890.0},
    {"inf", INF},
    {"-Infinity", -INF},
    {"+inf", INF},
    {"nan", NaN},
    {"-NaN", -NaN},
    // One sign at most, whichever comes first.
    {"+-5", std::nullopt},
    {"-+5", std::nullopt},
    {"--5", std::nullopt},
    {"++5", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    // Forms of the cast file's reader, or of no reader.
    {"1d3", std::nullopt},
    {"1.5-3", std::nullopt},
    {"1e", std::nullopt},
    {"e5", std::nullopt},
    {".", std::nullopt},
    {"0x10", std::nullopt},
    {"1e400", std::nullopt},
    {"5x", std::nullopt},
    {"", std::nullopt},
};

// `got` by reference: read after the call beside it in the arguments has set it.
testing::AssertionResult read_as(bool accepted, const double& got, const Case& c) {
    if (!c.value) {
        if (!accepted) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "taken as " << describe(got) << ", want refused";
    }
    if (!accepted) return testing::AssertionFailure() << "refused, want " << describe(*c.value);
    if (std::isnan(*c.value)) {
        if (std::isnan(got) && std::signbit(got) == std::signbit(*c.value))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "got " << describe(got) << ", want " << describe(*c.value);
    }
    return same_bits(got, *c.value);
}

// A .cnv file of one depth column and one data line holding `text`.
pycnova::CnvFileResult cnv_of(std::string_view text) {
    std::string bytes = "# nquan = 1\n# name 0 = depSM: Depth [salt water, m]\n*END*\n";
    bytes += std::string(text.size() < 11 ? 11 - text.size() : 1, ' ');
    bytes += text;
    return pycnova::read_cnv_file(bytes + "\n");
}

TEST(Number, OneGrammarForTablesAndCnvFiles) {
    for (const Case& c : CASES) {
        if (c.text.empty()) continue;  // a .cnv line or a table field of nothing is another fault
        const std::string text(c.text);
        double value = 0.0;
        EXPECT_TRUE(read_as(pycnova::parse_number(text, value), value, c)) << "grammar: " << text;
        for (const std::string& raw : {text, " " + text + "\t", "\"" + text + "\"", " \"" + text + "\" "}) {
            value = 0.0;
            EXPECT_TRUE(read_as(pycnova::csv::field_number(raw, value), value, c))
                << "field: [" << raw << "]";
        }
        const pycnova::CnvFileResult cnv = cnv_of(text);
        if (c.value) {
            ASSERT_FALSE(cnv.error) << ".cnv: " << text << ": " << cnv.error.detail;
            ASSERT_EQ(cnv.file.values.size(), 1U) << ".cnv: " << text;
            EXPECT_TRUE(read_as(true, cnv.file.values[0].at(0), c)) << ".cnv: " << text;
        } else {
            EXPECT_EQ(cnv.error.number, pycnova::catalogue::CNV_BAD_NUMBER) << ".cnv: " << text;
            EXPECT_EQ(cnv.error.token, text) << ".cnv: " << text;
            EXPECT_EQ(cnv.error.line, 4) << ".cnv: " << text;
        }
    }
}

TEST(Number, BlanksAndQuotesAreNoPartOfTheNumber) {
    double value = 0.0;
    for (const std::string_view text : {" 5", "5 ", "\"5\"", "5\t"})
        EXPECT_FALSE(pycnova::parse_number(text, value)) << text;
    for (const std::string_view raw : {"\"5", "5\"", "\" 5\"", "\"\""})
        EXPECT_FALSE(pycnova::csv::field_number(raw, value)) << raw;
}

}  // namespace

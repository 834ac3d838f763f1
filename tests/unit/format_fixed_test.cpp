// FORMAT_FIXED against the documented renderings: ties to even on the exact binary value, the sign
// of a zero result, the widest fields, overflow and the special values.
#include "core/format_fixed.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using pycnova::detail::FixedField;
using pycnova::detail::FORMAT_FIXED;

namespace {

struct Case {
    const char* name;
    double x;
    const char* text;  // the field without its leading blanks, or the whole field of asterisks
};

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NAN_ = std::numeric_limits<double>::quiet_NaN();

const Case CASES_18_3[] = {
    // Exact halves go to the even digit; other values round by their exact binary value.
    {"half 0.0625 down to even", 0.0625, "0.062"},
    {"half 0.1875 up to even", 0.1875, "0.188"},
    {"half 0.4375 up to even", 0.4375, "0.438"},
    {"2.0005 lies above its half", 2.0005, "2.001"},
    {"1.0005 lies below its half", 1.0005, "1.000"},
    {"0.9995 lies above its half, carry", 0.9995, "1.000"},
    {"1234.5675 above", 1234.5675, "1234.568"},
    {"1234.5665 below", 1234.5665, "1234.566"},
    {"carry into a new digit", 999.9996, "1000.000"},
    // A zero result has no sign.
    {"negative zero", -0.0, "0.000"},
    {"negative rounding to zero", -0.0004, "0.000"},
    {"negative just beyond the half", -0.0005, "-0.001"},
    {"smallest subnormal, negative", -std::numeric_limits<double>::denorm_min(), "0.000"},
    {"positive zero", 0.0, "0.000"},
    // The worked data line's fields.
    {"depth", 10, "10.000"},
    {"salinity", 35.1, "35.100"},
    {"temperature", 15.2, "15.200"},
    {"density", 1026.123456, "1026.123"},
    {"pressure", 100663.1, "100663.100"},
    {"geopotential", 3.2, "3.200"},
    {"negative value", -1.5, "-1.500"},
    // The widest values that fit, and the first that do not.
    {"widest positive", 99999999999999.98, "99999999999999.984"},
    {"first positive overflow", 100000000000000.0, "******************"},
    {"widest negative", -9999999999999.998, "-9999999999999.998"},
    {"first negative overflow", -10000000000000.0, "******************"},
    {"largest double", std::numeric_limits<double>::max(), "******************"},
    {"lowest double", std::numeric_limits<double>::lowest(), "******************"},
    // Special values.
    {"positive infinity", INF, "Infinity"},
    {"negative infinity", -INF, "-Infinity"},
    {"quiet NaN", NAN_, "NaN"},
    {"negative NaN", -NAN_, "NaN"},
    {"signalling NaN", std::numeric_limits<double>::signaling_NaN(), "NaN"},
};

// The field the case stands for: right-justified in 18 columns.
std::string field_18(const char* text) {
    const std::string t = text;
    return std::string(18 - t.size(), ' ') + t;
}

TEST(FormatFixed, Width18Decimals3) {
    for (const Case& c : CASES_18_3) {
        SCOPED_TRACE(c.name);
        const FixedField field = FORMAT_FIXED(c.x, 18, 3);
        EXPECT_EQ(field.view(), field_18(c.text));
    }
}

struct SizedCase {
    const char* name;
    double x;
    int w, d;
    const char* field;  // the whole field, exactly w characters
};

const SizedCase SIZED_CASES[] = {
    {"exactly fills", 12.5, 6, 3, "12.500"},
    {"one too long", 123.5, 6, 3, "******"},
    // A negative value rounding to zero fits once its sign is gone.
    {"signless zero fits", -0.0004, 5, 3, "0.000"},
    {"negative one too long", -1.5, 5, 3, "*****"},
    {"no decimals keeps the point", 2.5, 4, 0, "  2."},
    {"no decimals, tie to even", 3.5, 4, 0, "  4."},
    {"no decimals, negative zero", -0.4, 3, 0, " 0."},
    {"more decimals", 0.1, 22, 20, "0.10000000000000000555"},
    {"NaN wider than its field", NAN_, 2, 3, "**"},
    {"-Infinity exactly fills", -INF, 9, 3, "-Infinity"},
    {"empty field", 1.0, 0, 3, ""},
};

TEST(FormatFixed, OtherWidthsAndDecimals) {
    for (const SizedCase& c : SIZED_CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FORMAT_FIXED(c.x, c.w, c.d).view(), std::string(c.field));
    }
}

}  // namespace

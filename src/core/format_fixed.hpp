// FORMAT_FIXED: one number as a right-justified fixed-point field.
#pragma once

#include <cstdint>
#include <string_view>

namespace pycnova::detail {

// The widest field FORMAT_FIXED lays out; wider requests are held to it.
inline constexpr int WIDEST_FIELD = 64;

// Exactly `width` characters, held by value so that a line is built without allocating.
struct FixedField {
    char text[WIDEST_FIELD];
    int width;

    std::string_view view() const { return {text, static_cast<std::size_t>(width)}; }
};

// The exact value of x rounded to the nearest multiple of 10^-d, ties to the even last digit,
// right-justified in w characters: no sign on a zero result, no "+", no exponent; "NaN",
// "Infinity" and "-Infinity" for the special values; w asterisks when the text is wider than w.
[[nodiscard]] FixedField FORMAT_FIXED(double x, int w, int d);

// FORMAT_FIXED works in integers, without std::to_chars, for a finite x of magnitude below
// INTEGER_LIMIT and at most MOST_INTEGER_DECIMALS decimals: |x| * 10^decimals is then below 2^63.
inline constexpr double INTEGER_LIMIT = 0x1p53;
inline constexpr int MOST_INTEGER_DECIMALS = 3;

// The exact value of |x| * 10^decimals rounded to an integer, halfway cases to even: FORMAT_FIXED's
// digits without the point. Only for |x| below INTEGER_LIMIT and decimals 0 to MOST_INTEGER_DECIMALS.
[[nodiscard]] std::uint64_t round_to_decimals(double x, int decimals);

}  // namespace pycnova::detail

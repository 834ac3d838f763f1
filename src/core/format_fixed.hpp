// FORMAT_FIXED: one number as a right-justified fixed-point field.
#pragma once

#include <string_view>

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
FixedField FORMAT_FIXED(double x, int w, int d);

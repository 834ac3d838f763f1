// Shortest decimals: the digits from the Dragonbox algorithm of Debian's fmt (header-only, so that
// the library links nothing more), laid out here by std::to_chars' rules.
#include "pycnova/shortest_decimal.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#define FMT_HEADER_ONLY
#include <fmt/format.h>

#include "core/digits.hpp"

namespace pycnova {

namespace {

using detail::put_digits;

constexpr int MOST_DIGITS = 17;  // of a double's shortest decimal
// Below it, an integer's shortest decimal is its digits and zeros.
constexpr double EXACT_INTEGERS = 0x1p53;

// The length of d.ddde±XX for n digits and the exponent x: two digits of exponent at least.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): digits, then exponent, as written
int scientific_length(int n, int x) {
    const int magnitude = x < 0 ? -x : x;
    return n + (n > 1 ? 1 : 0) + 2 + (magnitude >= 100 ? 3 : 2);
}

}  // namespace

char* put_shortest(char* out, double x) {
    if (!std::isfinite(x) || x == 0 || std::fabs(x) >= EXACT_INTEGERS) {
        if (std::isnan(x)) {  // whatever its sign and payload, which the arithmetic does not settle
            constexpr std::string_view NAN_TEXT = "nan";
            return std::copy(NAN_TEXT.begin(), NAN_TEXT.end(), out);
        }
        return std::to_chars(out, out + SHORTEST_DECIMAL_BYTES, x).ptr;
    }
    char* p = out;
    if (std::signbit(x)) *p++ = '-';

    // 1. The digits: x is m * 10^e, m of n digits, the fewest that read back as x.
    const auto decimal = fmt::detail::dragonbox::to_decimal(std::fabs(x));
    char digits[48];
    char* const digits_end = digits + MOST_DIGITS;
    const char* const first = put_digits(digits_end, decimal.significand);
    const int n = static_cast<int>(digits_end - first);
    const int e = decimal.exponent;
    const int point = n + e;  // digits before the point in fixed notation

    // 2. Fixed notation where it is no longer than scientific, as to_chars chooses.
    const int fixed = e >= 0 ? n + e : point > 0 ? n + 1 : 2 - e;
    if (fixed <= scientific_length(n, point - 1)) {
        if (e >= 0) {  // an integer below 2^53: its digits, then zeros
            std::memcpy(p, first, MOST_DIGITS);
            std::memset(p + n, '0', 16);
            return p + n + e;
        }
        if (point > 0) {  // ddd.ddd
            std::memcpy(p, first, MOST_DIGITS);
            p[point] = '.';
            std::memcpy(p + point + 1, first + point, MOST_DIGITS);
            return p + n + 1;
        }
        // 0.000ddd
        p[0] = '0';
        p[1] = '.';
        std::memset(p + 2, '0', 8);
        std::memcpy(p + 2 - point, first, MOST_DIGITS);
        return p + 2 - e;
    }

    // 3. Scientific: d.ddde±XX.
    const int exponent = point - 1;
    p[0] = first[0];
    p[1] = '.';
    std::memcpy(p + 2, first + 1, MOST_DIGITS);
    p += n > 1 ? n + 1 : 1;
    *p++ = 'e';
    *p++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    const int exponent_digits = magnitude >= 100 ? 3 : 2;
    p += exponent_digits;
    put_digits(p, static_cast<std::uint64_t>(magnitude), exponent_digits);
    return p;
}

void append_shortest(std::string& text, double x) {
    char digits[SHORTEST_DECIMAL_ROOM];
    text.append(digits, put_shortest(digits, x));
}

std::string shortest_text(double x) {
    std::string text;
    append_shortest(text, x);
    return text;
}

}  // namespace pycnova

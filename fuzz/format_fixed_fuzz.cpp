// FORMAT_FIXED against an independent rendering: the exact decimal value of x, rounded by hand to d
// decimals with ties to the even digit, then sign, padding and asterisks by the rules of the field.
//
// Input: 8 bytes of a double's bit pattern, one byte for the width, one for the decimals.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/format_fixed.hpp"

using pycnova::detail::FixedField;
using pycnova::detail::FORMAT_FIXED;
using pycnova::detail::WIDEST_FIELD;

namespace {

// Enough fractional digits for the exact value of every double (the smallest subnormal has 1074).
constexpr int EXACT_DECIMALS = 1100;

// Adds one unit in the last place of a string of decimal digits; true when a digit was carried out.
bool increment(std::string& digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return false;
        }
        *it = '0';
    }
    return true;
}

// The field as the rules describe it, built without FORMAT_FIXED's code path.
// Its arguments in FORMAT_FIXED's order: the value, then the field's width and decimals.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
std::string reference(double x, int w, int d) {
    const auto width = static_cast<std::size_t>(w);
    std::string text;
    if (std::isnan(x)) {
        text = "NaN";
    } else if (std::isinf(x)) {
        text = x > 0 ? "Infinity" : "-Infinity";
    } else {
        static char exact[400 + EXACT_DECIMALS];
        const auto [end, error] = std::to_chars(exact, exact + sizeof exact, std::fabs(x),
                                                std::chars_format::fixed, EXACT_DECIMALS);
        if (error != std::errc{}) std::abort();
        const std::string_view all(exact, end);
        const std::size_t point = all.find('.');
        std::string integer(all.substr(0, point));
        std::string kept = integer + std::string(all.substr(point + 1, static_cast<std::size_t>(d)));
        const std::string_view rest = all.substr(point + 1 + static_cast<std::size_t>(d));

        // Above half, or exactly half with an odd last kept digit: round away from zero.
        const bool nonzero_after =
            rest.size() > 1 && rest.find_first_not_of('0', 1) != std::string_view::npos;
        const bool up = !rest.empty() && (rest[0] > '5' || (rest[0] == '5' && nonzero_after) ||
                                          (rest[0] == '5' && (kept.back() - '0') % 2 == 1));
        if (up && increment(kept)) kept.insert(kept.begin(), '1');

        const std::size_t int_digits = kept.size() - static_cast<std::size_t>(d);
        std::string whole = kept.substr(0, int_digits);
        whole.erase(0, whole.find_first_not_of('0'));
        if (whole.empty()) whole = "0";
        const bool zero = kept.find_first_not_of('0') == std::string::npos;
        text = (std::signbit(x) && !zero ? "-" : "") + whole + "." + kept.substr(int_digits);
    }
    if (text.size() > width) return std::string(width, '*');
    return std::string(width - text.size(), ' ') + text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 10) return -1;  // too short to hold a case: kept out of the corpus
    std::uint64_t bits = 0;
    std::memcpy(&bits, data, sizeof bits);
    const double x = std::bit_cast<double>(bits);
    const int w = data[8] % (WIDEST_FIELD + 1);
    const int d = data[9] % (WIDEST_FIELD + 1);

    const FixedField field = FORMAT_FIXED(x, w, d);
    if (field.view() != reference(x, w, d)) std::abort();
    return 0;
}

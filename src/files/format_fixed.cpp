// FORMAT_FIXED on std::to_chars: digits first, then sign, padding and overflow stars.
#include "files/format_fixed.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace {

constexpr int MOST_DECIMALS = WIDEST_FIELD;  // more digits than this can never fit a field

// A field too narrow for its number: all asterisks.
FixedField overflow(int width) {
    FixedField field{};
    field.width = width;
    std::memset(field.text, '*', static_cast<std::size_t>(width));
    return field;
}

// `text` right-justified in the field, or asterisks when it is too long.
FixedField justify(std::string_view text, int width) {
    const auto w = static_cast<std::size_t>(width);
    if (text.size() > w) return overflow(width);
    FixedField field{};
    field.width = width;
    const std::size_t pad = w - text.size();
    std::memset(field.text, ' ', pad);
    std::memcpy(field.text + pad, text.data(), text.size());
    return field;
}

}  // namespace

FixedField FORMAT_FIXED(double x, int w, int d) {
    const int width = std::clamp(w, 0, WIDEST_FIELD);
    const int decimals = std::clamp(d, 0, MOST_DECIMALS);
    if (std::isnan(x)) return justify("NaN", width);
    if (std::isinf(x)) return justify(x > 0 ? "Infinity" : "-Infinity", width);

    // to_chars rounds the exact binary value, halfway cases to even. One character more than the
    // field is room enough: a text that needs more overflows even after a "-" is dropped below.
    char digits[WIDEST_FIELD + 2];
    const auto [end, error] =
        std::to_chars(digits, digits + width + 1, x, std::chars_format::fixed, decimals);
    if (error != std::errc{}) return overflow(width);
    char* last = end;
    if (decimals == 0) *last++ = '.';  // the point is written even without decimals: "3."
    std::string_view text(digits, last);

    // A result that rounds to zero carries no sign: -0.0 and -0.0004 are both "0.000".
    if (text.front() == '-' && text.find_first_not_of("0.", 1) == std::string_view::npos)
        text.remove_prefix(1);
    return justify(text, width);
}

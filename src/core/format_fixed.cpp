// FORMAT_FIXED on std::to_chars (or integer arithmetic where that is exact and cheaper): digits
// first, then sign, padding and overflow stars.
#include "core/format_fixed.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <system_error>

#include "core/digits.hpp"

namespace pycnova::detail {

namespace {

constexpr int MOST_DECIMALS = WIDEST_FIELD;  // more digits than this can never fit a field

constexpr std::uint64_t POWERS[] = {1, 10, 100, 1000};  // 10^decimals for the integer path
static_assert(std::size(POWERS) == MOST_INTEGER_DECIMALS + 1);

// A field too narrow for its number: all asterisks.
FixedField overflow(int width) {
    FixedField field;  // only the first `width` characters are ever read
    field.width = width;
    std::memset(field.text, '*', static_cast<std::size_t>(width));
    return field;
}

// `text` right-justified in the field, or asterisks when it is too long.
FixedField justify(std::string_view text, int width) {
    const auto w = static_cast<std::size_t>(width);
    if (text.size() > w) return overflow(width);
    FixedField field;
    field.width = width;
    std::memset(field.text, ' ', sizeof field.text);  // of a fixed size: a few stores, no call
    std::memcpy(field.text + (w - text.size()), text.data(), text.size());
    return field;
}

// The text std::to_chars gives for x in fixed notation with `decimals` places, worked out in integers
// where that is exact (round_to_decimals): the table's every number, at a small part of the general
// algorithm's cost. Writes the text from its last character back, to end just before `end` (22
// characters are room enough), and returns its start; nullptr for to_chars to do it.
char* fixed_in_integers(double x, int decimals, char* end) {
    if (decimals > MOST_INTEGER_DECIMALS || !(std::fabs(x) < INTEGER_LIMIT)) return nullptr;
    const std::uint64_t power = POWERS[decimals];
    const std::uint64_t q = round_to_decimals(x, decimals);

    // Digits from the last: the decimals, the point, the integer part (at least "0"), the sign.
    const std::uint64_t whole = q / power;
    char* p = put_digits(end, q - whole * power, decimals);
    if (decimals > 0) *--p = '.';
    p = put_digits(p, whole);
    if (std::signbit(x)) *--p = '-';  // as to_chars: "-0.000" for a negative that rounds to zero
    return p;
}

}  // namespace

// x is m * 2^e; the exact value of m * 10^decimals * 2^e is rounded to an integer q, halfway cases to
// even. Below 2^53 with at most three decimals, m * 10^decimals is below 2^63.
// A value and a count of decimals, in FORMAT_FIXED's order.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
std::uint64_t round_to_decimals(double x, int decimals) {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
    int e = -1074;  // a subnormal
    if (biased != 0) {
        m |= std::uint64_t{1} << 52;
        e = biased - 1075;
    }
    const std::uint64_t power = POWERS[decimals];
    if (e >= 0) return (m << e) * power;  // an integer below 2^53
    if (e <= -64) return 0;               // below 2^-64 * 2^53 * 1000, less than half a unit
    const std::uint64_t scaled = m * power;
    const auto shift = static_cast<unsigned>(-e);
    std::uint64_t q = scaled >> shift;
    const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) ++q;
    return q;
}

// The value, width and decimals of an Fw.d field, in the order the field is written.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
FixedField FORMAT_FIXED(double x, int w, int d) {
    const int width = std::clamp(w, 0, WIDEST_FIELD);
    const int decimals = std::clamp(d, 0, MOST_DECIMALS);
    if (std::isnan(x)) return justify("NaN", width);
    if (std::isinf(x)) return justify(x > 0 ? "Infinity" : "-Infinity", width);

    // to_chars rounds the exact binary value, halfway cases to even. One character more than the
    // field is room enough: a text that needs more overflows even after a "-" is dropped below.
    char digits[WIDEST_FIELD + 2];
    char* const integers_end = digits + sizeof digits - 1;  // a place left after it for a point
    char* first = fixed_in_integers(x, decimals, integers_end);
    char* last = integers_end;
    if (first == nullptr) {
        const auto [end, error] =
            std::to_chars(digits, digits + width + 1, x, std::chars_format::fixed, decimals);
        if (error != std::errc{}) return overflow(width);
        first = digits;
        last = end;
    }
    if (decimals == 0) *last++ = '.';  // the point is written even without decimals: "3."
    std::string_view text(first, last);

    // A result that rounds to zero carries no sign: -0.0 and -0.0004 are both "0.000".
    if (text.front() == '-' && text.find_first_not_of("0.", 1) == std::string_view::npos)
        text.remove_prefix(1);
    return justify(text, width);
}

}  // namespace pycnova::detail

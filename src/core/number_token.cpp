// Number tokens: scan, normalise the exponent to the form std::from_chars reads, convert.
#include "core/number_token.hpp"

#include <charconv>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <system_error>

#include "core/records.hpp"

namespace pycnova::detail {

namespace {

// A cursor over one token. `c` is always the character at `pos`, or END once `pos` has reached the
// end of the text; nextc never moves past the end, so nothing below reads outside the token.
constexpr int END = -1;

struct Cursor {
    std::string_view text;
    std::size_t pos = 0;
    int c = END;
};

void load(Cursor& k) { k.c = k.pos < k.text.size() ? static_cast<unsigned char>(k.text[k.pos]) : END; }

Cursor start(std::string_view text) {
    Cursor k{text, 0, END};
    load(k);
    return k;
}

void nextc(Cursor& k) {
    if (k.pos < k.text.size()) ++k.pos;
    load(k);
}

// Consumes the look-ahead when it is one of the two characters of `set`.
bool test2(Cursor& k, const char (&set)[3]) {
    if (k.c != set[0] && k.c != set[1]) return false;
    nextc(k);
    return true;
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_sign(int c) { return c == '+' || c == '-'; }
bool is_exponent_letter(int c) {
    return c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q';
}
bool ends_token(int c) { return c == END || c == ' ' || c == '\t' || c == ',' || c == '/' || c == ')'; }
bool starts_word(int c) { return c == 'I' || c == 'i' || c == 'N' || c == 'n'; }

bool is_word(std::string_view text) {
    const std::size_t first = !text.empty() && is_sign(static_cast<unsigned char>(text[0])) ? 1 : 0;
    return first < text.size() && starts_word(static_cast<unsigned char>(text[first]));
}

// The exponent is held at this magnitude: beyond it every value has long overflowed or underflowed.
constexpr std::int64_t EXPONENT_LIMIT = 1'000'000'000'000'000;

// Copies a run of digits to `buffer`; returns how many there were.
std::size_t readdigits(Cursor& k, std::string& buffer) {
    std::size_t count = 0;
    for (; is_digit(k.c); nextc(k), ++count) buffer += static_cast<char>(k.c);
    return count;
}

// An exponent after its letter, or a bare signed one: an optional sign, then at least one digit.
bool read_exponent(Cursor& k, std::string& buffer, std::int64_t& exponent) {
    const bool negative = k.c == '-';
    if (test2(k, "+-")) buffer += negative ? '-' : '+';
    const std::size_t first = buffer.size();
    if (readdigits(k, buffer) == 0) return false;
    for (std::size_t i = first; i < buffer.size(); ++i)
        if (exponent < EXPONENT_LIMIT) exponent = exponent * 10 + (buffer[i] - '0');
    if (negative) exponent = -exponent;
    return true;
}

bool same_word(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != lower[i]) return false;
    }
    return true;
}

// INF and INFINITY give an infinity of the token's sign, NAN a quiet NaN carrying that sign.
int convert_word(std::string_view word, bool negative, double& value) {
    double magnitude = 0;
    if (same_word(word, "inf") || same_word(word, "infinity"))
        magnitude = std::numeric_limits<double>::infinity();
    else if (same_word(word, "nan"))
        magnitude = std::numeric_limits<double>::quiet_NaN();
    else
        return CONVERSION_ERROR;
    value = negative ? -magnitude : magnitude;
    return READ_DONE;
}

// The plain decimal at the start of `text`: "-" or none, digits and at most one point, with a digit
// on one side; it ends at the first character that is neither a digit nor its first point.
struct PlainDecimal {
    std::size_t length = 0;        // its characters; 0 when `text` does not start with one
    std::size_t whole_digits = 0;  // digits before the point
    bool short_enough = false;     // its digits, the point left out, make m below 2^53, with at most
                                   // 22 of them after the point
    double value = 0;              // then m / 10^k, k its decimals
};

// m and 10^k are then doubles exactly, and the one correctly rounded quotient m / 10^k is the double
// nearest to the decimal, the value from_chars gives (the rounding mode is always to nearest). Every
// number of a usual profile and of a usual table is such a decimal.
[[gnu::always_inline]] inline PlainDecimal plain_decimal(std::string_view text) {
    static constexpr double POWERS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr std::size_t MOST_DIGITS = 19;  // m of 19 digits is below 10^19 < 2^64: no overflow
    constexpr std::uint64_t EXACT = std::uint64_t{1} << 53;
    PlainDecimal plain;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    // The digits onto m, the point passed over once: `point` is where the decimals start.
    std::uint64_t m = 0;
    const char* const first = p;
    const char* point = nullptr;
    for (; p != end; ++p) {
        const auto digit = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0';
        if (digit < 10) {
            m = m * 10 + digit;
        } else if (*p == '.' && point == nullptr) {
            point = p + 1;
        } else {
            break;
        }
    }
    const std::size_t decimals = point != nullptr ? static_cast<std::size_t>(p - point) : 0;
    const std::size_t digits = static_cast<std::size_t>(p - first) - (point != nullptr ? 1 : 0);
    plain.whole_digits = digits - decimals;
    if (digits == 0) return plain;
    plain.length = static_cast<std::size_t>(p - begin);
    plain.short_enough = digits <= MOST_DIGITS && m < EXACT && decimals < std::size(POWERS);
    if (plain.short_enough) {
        const double magnitude = static_cast<double>(m) / POWERS[decimals];
        plain.value = negative ? -magnitude : magnitude;
    }
    return plain;
}

}  // namespace

int scan_number(std::string_view text, TokenScan& scan) {
    Cursor k = start(text);
    scan = {};
    if (is_word(text)) {
        while (!ends_token(k.c)) nextc(k);
        scan.length = k.pos;
        return READ_DONE;
    }
    bool sign_seen = false;
    bool digit_since_sign = false;  // a digit since the token's start or its last sign
    int points = 0;
    int letters = 0;
    for (; !ends_token(k.c) && k.c != '*'; nextc(k)) {
        if (is_digit(k.c)) {
            digit_since_sign = true;
        } else if (is_sign(k.c)) {
            if (sign_seen && !digit_since_sign) return SYNTAX_ERROR;  // two signs with no digit between
            sign_seen = true;
            digit_since_sign = false;
        } else if (k.c == '.') {
            if (++points > 1) return SYNTAX_ERROR;
        } else if (is_exponent_letter(k.c)) {
            if (++letters > 1 || !digit_since_sign) return SYNTAX_ERROR;
        } else {
            return SYNTAX_ERROR;
        }
    }
    // Also rejects an asterisk with no count before it.
    if (!digit_since_sign) return SYNTAX_ERROR;
    scan.length = k.pos;
    scan.repeat = k.c == '*';
    return READ_DONE;
}

bool scan_short_decimal(std::string_view text, TokenScan& scan, double& value) {
    const PlainDecimal plain = plain_decimal(text);
    if (!plain.short_enough ||
        !ends_token(plain.length < text.size() ? static_cast<unsigned char>(text[plain.length]) : END))
        return false;
    scan = {plain.length, false};
    value = plain.value;
    return true;
}

bool convert_short_decimal(std::string_view text, double& value) {
    const PlainDecimal plain = plain_decimal(text);
    if (!plain.short_enough || plain.length != text.size()) return false;
    value = plain.value;
    return true;
}

int convert_number(std::string_view token, double& value) {
    const PlainDecimal plain = plain_decimal(token);
    const bool as_written = plain.length == token.size() && plain.length != 0;
    if (as_written && plain.short_enough) {
        value = plain.value;
        return READ_DONE;
    }
    Cursor k = start(token);
    const bool negative = k.c == '-';
    test2(k, "+-");
    if (starts_word(k.c)) return convert_word(token.substr(k.pos), negative, value);

    // The token as from_chars reads it: no plus sign, "e" before every exponent. A plain decimal,
    // the usual token, is that text already.
    std::string rewritten;
    std::string_view buffer = token;
    std::size_t whole_digits = plain.whole_digits;
    std::int64_t exponent = 0;
    if (!as_written) {
        rewritten.reserve(token.size() + 1);
        if (negative) rewritten += '-';
        whole_digits = readdigits(k, rewritten);
        std::size_t digits = whole_digits;
        if (k.c == '.') {
            rewritten += '.';
            nextc(k);
            digits += readdigits(k, rewritten);
        }
        if (digits == 0) return CONVERSION_ERROR;

        if (is_exponent_letter(k.c)) {
            nextc(k);
            if (k.c != END) {  // a letter with nothing after it is ignored
                rewritten += 'e';
                if (!read_exponent(k, rewritten, exponent)) return CONVERSION_ERROR;
            }
        } else if (is_sign(k.c)) {
            rewritten += 'e';
            read_exponent(k, rewritten, exponent);  // the scan saw a digit after the sign
        }
        if (k.c != END) return CONVERSION_ERROR;
        buffer = rewritten;
    }

    double converted = 0;
    const char* const first = buffer.data();
    const char* const last = first + buffer.size();
    const auto [end, ec] = std::from_chars(first, last, converted);
    if (ec == std::errc{} && end == last) {
        value = converted;
        return READ_DONE;
    }
    if (ec != std::errc::result_out_of_range || end != last) return CONVERSION_ERROR;

    // from_chars returns subnormals as they are and reports a result that rounds to infinity or to
    // zero as out of range alike. Every such value lies far from 1 on one side or the other, so the
    // place of the leading nonzero digit tells the two apart: at or above the units, an overflow.
    const std::size_t mantissa_first = negative ? 1 : 0;
    std::int64_t leading = -1;  // index of the first nonzero digit among all mantissa digits
    for (std::size_t i = mantissa_first, index = 0; i < buffer.size() && buffer[i] != 'e'; ++i) {
        if (buffer[i] == '.') continue;
        if (buffer[i] != '0') {
            leading = static_cast<std::int64_t>(index);
            break;
        }
        ++index;
    }
    const std::int64_t place = static_cast<std::int64_t>(whole_digits) - 1 - leading + exponent;
    if (place >= 0) return CONVERSION_ERROR;
    value = negative ? -0.0 : 0.0;
    return READ_DONE;
}

int convert_count(std::string_view token, std::int64_t& count) {
    Cursor k = start(token);
    const bool negative = k.c == '-';
    test2(k, "+-");
    std::int64_t magnitude = 0;
    for (; is_digit(k.c); nextc(k)) {
        const int digit = k.c - '0';
        const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
        magnitude = magnitude > (largest - digit) / 10 ? largest : magnitude * 10 + digit;
    }
    if (k.c != END) return CONVERSION_ERROR;  // a point, an exponent letter or a bare exponent
    count = negative ? -magnitude : magnitude;
    return READ_DONE;
}

}  // namespace pycnova::detail

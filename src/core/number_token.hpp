// Number tokens of free-form input: the scan that finds a token's end, and its conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pycnova::detail {

// How a token's scan ended.
struct TokenScan {
    std::size_t length = 0;  // characters of the token, an ending asterisk not included
    bool repeat = false;     // the token ended at an asterisk: it is a repeat count
};

// Scans the token at the start of `text`, which runs to the end of the current record. A token ends
// at a space, tab, comma, slash, ")" or the end of the record, or at an asterisk that makes it a
// repeat count; a word (a token starting with I or N, after at most one sign) runs through an
// asterisk. Returns READ_DONE, or SYNTAX_ERROR for a token that breaks the scanning rules.
[[nodiscard]] int scan_number(std::string_view text, TokenScan& scan);

// A short decimal: a plain decimal ("-" or none, digits and at most one point, a digit on one side)
// whose digits, the point left out, make an integer below 2^53, with at most 22 of them after the
// point. It converts in one division, to the double std::from_chars gives.

// The scan and the conversion at once, for the usual token: a short decimal followed by what ends a
// token (not by an asterisk). True with the scan and the value scan_number and convert_number would
// give; false for any other text, which takes those two.
[[nodiscard]] bool scan_short_decimal(std::string_view text, TokenScan& scan, double& value);

// True with its value when the whole of `text` is a short decimal; false for any other text.
[[nodiscard]] bool convert_short_decimal(std::string_view text, double& value);

// Converts a scanned token to the nearest double: digits with at most one point, then an exponent
// after E, D or Q in either case, or after a bare sign; an exponent letter with nothing after it is
// ignored; the words INF, INFINITY and NAN in any case. Underflow gives a subnormal or a signed
// zero. Returns READ_DONE, or CONVERSION_ERROR for any other form and for overflow.
[[nodiscard]] int convert_number(std::string_view token, double& value);

// Converts the text of a repeat count before its asterisk. Returns READ_DONE, or CONVERSION_ERROR
// for a count written with a decimal point or an exponent. A count beyond the range of `count`
// is held at its largest value.
[[nodiscard]] int convert_count(std::string_view token, std::int64_t& count);

}  // namespace pycnova::detail

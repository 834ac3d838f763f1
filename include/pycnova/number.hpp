// Numbers in the text formats pycnova reads for itself, a table's fields and a .cnv file's values
// and header figures: one grammar for all of them. (The cast file's free-form reader has its own,
// the console program's: include/pycnova/reader.hpp.)
#pragma once

#include <string_view>

namespace pycnova {

// True with its value when the whole of `text` is a number: one sign at most ("+" or "-"), then
// digits with at most one point and a digit on one side of it, then an exponent ("e" or "E", a sign
// at most and digits); or the words "inf", "infinity" and "nan" in any case after one sign at
// most. The value is the nearest double. False for any other text, blanks included, and for a
// number beyond the range of a double.
[[nodiscard]] bool parse_number(std::string_view text, double& value);

}  // namespace pycnova

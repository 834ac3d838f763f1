// The shortest decimal that reads back as exactly a given double, as std::to_chars lays it out.
#pragma once

#include <cstddef>
#include <string>

namespace pycnova {

// The longest such text: "-2.2250738585072014e-308".
inline constexpr std::size_t SHORTEST_DECIMAL_BYTES = 24;

// What put_shortest may touch beyond `out`: it copies its digits in pieces of a fixed size.
inline constexpr std::size_t SHORTEST_DECIMAL_ROOM = 64;

// Writes the text std::to_chars(out, out + SHORTEST_DECIMAL_BYTES, x) writes (but for a NaN): the fewest
// significant digits that read back as x (the nearest such decimal, ties to an even last digit),
// in fixed notation where that is no longer than scientific notation, else as d.ddde±XX; "inf",
// "-inf", "0" and "-0" for the special values, and "nan" for every NaN: its sign and payload are
// whatever the operations that made it left, which differ between compilers, so a "-nan" would
// make a result's bytes differ between builds. The bytes from `out` to
// out + SHORTEST_DECIMAL_ROOM may be written; those after the returned end are not part of the text.
[[nodiscard]] char* put_shortest(char* out, double x);

// put_shortest's text of `x` appended to `text`, and as a string of its own.
void append_shortest(std::string& text, double x);
[[nodiscard]] std::string shortest_text(double x);

}  // namespace pycnova

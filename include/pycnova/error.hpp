// Errors of the library as values: the catalogue's number and text, and where in the input it happened.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pycnova {

struct [[nodiscard]] Error {
    int number = 0;           // the catalogue's error number (24, 39, 59, 64, 98, ...); 0 for none
    std::string_view text;    // the catalogue's text of `number`, with its %d and %s as written there
    std::int64_t line = 0;    // record of the input, from 1 (the header line is 1); 0 when not in the input
    std::int64_t column = 0;  // byte within that record, from 1; 0 when not in the input
    std::int32_t level = 0;   // level being read, from 1; 0 for the header line or none
    std::string token;        // the offending token as written, empty when there is none

    explicit operator bool() const { return number != 0; }
};

// The catalogue's text of error `number` ("%s" for a number it does not hold).
[[nodiscard]] std::string_view error_text(int number);

// The catalogue's text of error `number` without the unit and file that the program's report fills
// in: "list-directed I/O syntax error" for 59. The words a client shows beside its own place.
[[nodiscard]] std::string_view error_words(int number);

}  // namespace pycnova

// Tables as CSV, bytes to lines to fields, with nothing held beyond a fixed bound. Lines end in any
// of the three forms; fields are quoted as RFC 4180 has it, except that no field runs past its line
// end (a cast id or a number holds none), so that one stray quote spoils one line, not the rest of
// the table. Pure: no I/O, the caller hands in the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pycnova/error.hpp"

namespace pycnova::csv {

// The bytes of a line at most, its line end not counted. A longer line is given as its first
// LINE_LIMIT bytes, marked as cut, and the rest of it is passed over without being held.
inline constexpr std::size_t LINE_LIMIT = std::size_t{64} * 1024;

// The lines of a stream of bytes added a block at a time. A line ends at LF, CR LF or CR; a UTF-8
// byte-order mark at the start of the stream is not part of the first line. The lines are the same
// however the stream is cut into blocks.
struct Lines {
    std::string pending;  // room for bytes; [start, size) added and not yet given
    std::size_t start = 0, size = 0;
    std::int64_t number = 0;         // the line last given, from 1
    std::uint64_t consumed = 0;      // bytes of the stream given or passed over, line ends included
    bool mark_checked = false;       // the byte-order mark has been looked for
    bool after_cr = false;           // the last line ended at a CR: a LF next is part of its line end
    bool skipping = false;           // passing over the rest of a cut line
    bool ended = false;              // no more bytes follow
    std::size_t limit = LINE_LIMIT;  // the bound on a line, which a test may make smaller
};

struct Line {
    std::string_view text;  // without its line end; valid until bytes are next added
    std::int64_t number = 0;
    bool cut = false;  // longer than the bound: `text` is its first `limit` bytes
};

// Room for `size` more bytes at the end of the pending ones; `added` keeps the first `count` of them.
[[nodiscard]] std::span<char> room(Lines& lines, std::size_t size);
void added(Lines& lines, std::size_t count);
// No more bytes follow: the last line may end without a line end.
void finish(Lines& lines);

// The next whole line; false when more bytes are needed or, after finish(), none is left.
[[nodiscard]] bool next_line(Lines& lines, Line& line);

// The next lines taken together, as next_line would give them one by one, where that is plain: each
// ends in a LF alone and is within the bound. `text` is their bytes, LFs included, at most `most`
// of them (valid until bytes are next added); returns how many lines, 0 where the next line is no
// such line or is not yet whole (next_line then takes it).
[[nodiscard]] std::size_t next_plain_lines(Lines& lines, std::size_t most, std::string_view& text);

// A field as written: blanks and quotes included, and the byte of its line it starts at, from 1.
struct Field {
    std::string_view raw;
    std::size_t column = 0;
};

struct Split {
    int fault =
        0;  // what makes the line no row of fields: CSV_OPEN_QUOTE or CSV_AFTER_QUOTE (pycnova/error.hpp)
    std::size_t column = 0;  // the byte of the fault, from 1: the opening quote, the text after one
};

// Splits a line at the commas outside quotes. A field whose first non-blank is a quote is quoted:
// it runs to the next quote not doubled, after which only blanks may come before the comma. In
// any other field a quote is a character like the others. At a fault the fields before it are
// given, and the rest of the line as one last field.
[[nodiscard]] Split split_fields(std::string_view line, std::vector<Field>& fields);

// A field's value: blanks around it removed; for a quoted field, its quotes removed and doubled
// quotes undone (into `scratch`).
[[nodiscard]] std::string_view field_value(std::string_view raw, std::string& scratch);

// The value of field `column` (from 0) of a line, read no further than that field; none when the
// line has fewer fields or a fault in or before that one.
[[nodiscard]] std::optional<std::string_view> value_at(std::string_view line, std::size_t column,
                                                       std::string& scratch);

// A field's number: its value (as field_value gives it) read by parse_number's grammar
// (pycnova/number.hpp). False, `value` unspecified, for a field that is no number.
[[nodiscard]] bool field_number(std::string_view raw, double& value);

}  // namespace pycnova::csv

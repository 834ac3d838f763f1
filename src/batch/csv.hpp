// Tables of casts as CSV: rows (a quoted field may hold commas and line ends), fields, numbers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace batch {

// The end of the row that starts at `from`: the index of its line feed, or npos when the text ends
// before the row does. `lines` grows by the line feeds inside quoted fields.
std::size_t row_end(std::string_view text, std::size_t from, std::size_t& lines);

// The fields of a row as written, quotes included; a carriage return before the line end is not part
// of the row. Each field also gives the byte of the row it starts at.
struct Field {
    std::string_view raw;
    std::size_t column;  // from 1
};
void split_fields(std::string_view row, std::vector<Field>& fields);

// The field `column` (from 0) of a row as written, or an empty view when the row has fewer fields.
std::string_view field_at(std::string_view row, std::size_t column);

// The value of the field `column` (from 0) of a row, or empty when the row has fewer fields.
std::string_view value_at(std::string_view row, std::size_t column, std::string& scratch);

// A row of nothing but blanks, which a table may hold between its rows.
bool is_blank_row(std::string_view row);

// A field's value: blanks around it removed, quotes removed and doubled quotes undone.
std::string_view field_value(std::string_view raw, std::string& scratch);

// A field read as a number in the C locale's form (std::from_chars); false for anything else.
bool field_number(std::string_view raw, double& value);

// The shortest decimal that reads back as exactly `x` (std::to_chars), appended to `text`.
void append_shortest(std::string& text, double x);

}  // namespace batch

// Tables of casts as CSV: the header of a table, the numbers of its fields and of its results. The
// lines and fields themselves are the core's (pycnova/csv.hpp).
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

#include "batch/inputs/inputs.hpp"
#include "batch/run/failure.hpp"
#include "pycnova/csv.hpp"

// The library's table reader, by the short name every part of the batch program uses.
namespace csv = pycnova::csv;

namespace batch {

// Reads the header line of a table from `in` and finds its four columns (a pressure column in
// place of depth makes it a table by pressure), and lat and lon when `positions`. Returns no
// failure, or the refusal that says why (naming the columns it has), for the caller to name the
// table before it.
Failure read_table_header(std::istream& in, Table& table, bool positions);

// The casts of a table, row by row. A row starts a cast when it is the first, or when its cast id
// can be read and differs from the current cast's; a row whose id cannot be read (a fault in or
// before its cast field, too few fields) belongs to the current cast, and fails it.
struct CastRows {
    std::string id;  // the current cast's
    bool any = false;
};
bool starts_cast(CastRows& casts, std::string_view row, std::size_t cast_column, std::string& scratch);
// The same rule after a run of lines (each with its LF) taken without it: the current cast is then
// the one of its last row whose id can be read, or as it was where none can. Returns where in the
// run that cast's first row starts, npos where it started before the run.
std::size_t follow_casts(CastRows& casts, std::string_view run, std::size_t cast_column,
                         std::string& scratch);

// The casts of `rows` (each line with its LF) by that rule; as many as were counted where memory
// runs out even for that.
std::uint64_t casts_in(std::string_view rows, std::size_t cast_column);

// A row of nothing but blanks, which a table may hold between its rows.
bool is_blank_row(std::string_view row);

}  // namespace batch

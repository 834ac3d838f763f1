// Errors of the library as values: the catalogue's number and text, and where in the input it
// happened. One type for every failure the library reports: of the cast file, a .cnv file, a
// section or grid of velocities and a profile.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pycnova {

// The catalogue's numbers by name (their texts: src/core/catalogue.cpp). Below 500 the console
// program's own, which its reports carry; from 500 those of the library's other inputs.
namespace catalogue {
inline constexpr int PERMISSION_DENIED = 9;
inline constexpr int END_OF_FILE = 24;
inline constexpr int CLOSE_ERROR = 28;
inline constexpr int FILE_NOT_FOUND = 29;
inline constexpr int OPEN_FAILURE = 30;
inline constexpr int WRITE_ERROR = 38;
inline constexpr int READ_ERROR = 39;
inline constexpr int NO_MEMORY = 41;
inline constexpr int NO_DEVICE = 42;
inline constexpr int BAD_FILE_NAME = 43;
inline constexpr int READ_ONLY_FILE = 47;
inline constexpr int SYNTAX_ERROR = 59;
inline constexpr int CONVERSION_ERROR = 64;
inline constexpr int NO_BUFFER_MEMORY = 98;
inline constexpr int ABORTING = 200;
inline constexpr int MESSAGE = 408;
// A .cnv file (pycnova/cnv.hpp).
inline constexpr int CNV_NO_END = 501;       // the bytes end before the line *END* closes the header
inline constexpr int CNV_BINARY = 502;       // `# file_type = binary`: the values are not text
inline constexpr int CNV_NO_COLUMNS = 503;   // the header declares no column (no `# name` lines)
inline constexpr int CNV_NO_DATA = 504;      // a header and no data line
inline constexpr int CNV_VALUE_COUNT = 505;  // a data line without a value for every column
inline constexpr int CNV_BAD_NUMBER = 506;   // a value that is not a number
inline constexpr int CNV_NO_DEPTH = 507;     // no depth or pressure column
inline constexpr int CNV_NO_COLUMN = 508;    // no salinity or temperature column, or a chosen name absent
inline constexpr int CNV_DEPTH_NOT_INCREASING = 509;  // a depth that goes back up, without the downcast rule
// A streamed text's lines (pycnova/lines.hpp), as a .cnv file reports them.
inline constexpr int LINE_TOO_LONG = 510;    // a line of a stream longer than its reader's bound
inline constexpr int LINE_UNREADABLE = 511;  // a stream whose read failed
// A .cnv file, again.
inline constexpr int CNV_NO_MEMORY = 512;     // the values read are more than memory holds
inline constexpr int CNV_COLUMN_COUNT = 513;  // `# nquan` is not the number of `# name` lines
// Velocities between stations (pycnova/geostrophic.hpp).
inline constexpr int BAD_POSITION = 521;     // a latitude outside -90..90, a longitude outside -360..360
inline constexpr int BAD_CAST = 522;         // a cast without levels, unequal spans, or depths not increasing
inline constexpr int SAME_POSITION = 523;    // the two stations are at one place: no distance
inline constexpr int EQUATOR = 524;          // the mid-latitude is 0: no Coriolis parameter
inline constexpr int NO_COMMON_LEVEL = 525;  // the two casts share no depth
inline constexpr int TOO_FEW_STATIONS = 526;  // a section needs two stations at least
inline constexpr int GRID_TOO_FINE = 527;     // a depth grid of more than MAX_GRID_DEPTHS depths for a pair
// Velocities on a grid (pycnova/grid_velocity.hpp).
inline constexpr int BAD_SIZES = 541;      // d, u or v not lat.size() * lon.size() long, or no point at all
inline constexpr int BAD_LATITUDE = 542;   // a latitude out of -90..90, not finite, or not strictly monotonic
inline constexpr int BAD_LONGITUDE = 543;  // a longitude not finite, not strictly increasing, or spanning 360
// A profile (pycnova/profile.hpp): the first two leave results all the same.
inline constexpr int WITHOUT_REFERENCE = 561;  // no valid level at the reference depth: the anomaly all NaN
inline constexpr int EMPTY = 562;              // no valid level, or no level at all: every result NaN
inline constexpr int UNEQUAL_LENGTHS = 563;    // the spans differ in length: nothing written
// A line of a table that is no row of fields (pycnova/csv.hpp).
inline constexpr int CSV_OPEN_QUOTE = 581;   // a quoted field without its closing quote on the line
inline constexpr int CSV_AFTER_QUOTE = 582;  // a quoted field followed by more than blanks before its comma
inline constexpr int CSV_CUT_LINE = 583;     // a line longer than csv::LINE_LIMIT
// The variables of a NetCDF file or an xarray Dataset (pycnova/cf_inputs.hpp): the words of each
// in the error's detail.
inline constexpr int CF_NO_VARIABLE = 601;  // no variable for an input: a name not found, or no candidate
inline constexpr int CF_REFUSED = 602;      // the variables chosen do not fit together, or do not decode
inline constexpr int CF_UNORDERED = 603;    // a cast's depths neither increase nor decrease
inline constexpr int CF_REPEATED = 604;     // a cast gives one depth at two levels
inline constexpr int CF_DIRECTION = 605;    // a depth all at or below 0 whose attributes give no direction
}  // namespace catalogue

struct [[nodiscard]] Error {
    int number = 0;           // the catalogue's error number (24, 39, 59, 64, 98, 506, ...); 0 for none
    std::string_view text;    // the catalogue's text of `number`, with its %d and %s as written there
    std::int64_t line = 0;    // record of the input, from 1 (the header line is 1); 0 when not in the input
    std::int64_t column = 0;  // byte within that record, from 1; 0 when not in the input
    std::int32_t level = 0;   // level being read, from 1; 0 for the header line or none
    std::string token;        // the offending token as written, empty when there is none
    std::string detail;  // what the text alone does not say (the columns found, the depths); may be empty

    explicit operator bool() const { return number != 0; }
};

// An error of `number` with its text and no place, and the `detail` given.
[[nodiscard]] Error error_of(int number, std::string detail = {});

// The catalogue's text of error `number` ("%s" for a number it does not hold).
[[nodiscard]] std::string_view error_text(int number);

// The catalogue's text of error `number` without the unit and file that the program's report fills
// in: "list-directed I/O syntax error" for 59. The words a client shows beside its own place.
[[nodiscard]] std::string_view error_words(int number);

// The name of error `number` as a word: "open_failure", "bad_number", "equator" ("unknown" for a
// number the catalogue does not hold).
[[nodiscard]] std::string_view error_name(int number);

}  // namespace pycnova

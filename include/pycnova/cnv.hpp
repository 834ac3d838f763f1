// CTD casts in the `.cnv` text format: header lines (`*` instrument and free text, `**` user lines,
// `#` the processing's own), the line `*END*`, then one line per bin with a value of every column,
// each right-justified in 11 characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pycnova/error.hpp"
#include "pycnova/geostrophic.hpp"
#include "pycnova/reader.hpp"

namespace pycnova {

// One column as a `# name i = SHORT: LONG [UNIT]` line declares it.
struct CnvColumn {
    std::string name;       // the short name, "t090C"
    std::string long_name;  // "Temperature"
    std::string unit;       // "ITS-90, deg C"; empty when the line gives none
};

// Where a station's position was found.
enum class PositionSource {
    none,
    nmea,      // the `* NMEA Latitude` and `* NMEA Longitude` lines
    user,      // the user lines, `** Latitude:`, `** Lat:`, `** Longitude:`, `** Lon:`
    supplied,  // given by the caller (a position file)
};

// The words of `source` for messages and outputs: "none", "NMEA header", "user header", "position file".
[[nodiscard]] std::string_view position_source_text(PositionSource source);

// What went wrong reading a .cnv file is an Error (pycnova/error.hpp) of the catalogue's CNV_
// numbers: its line of the file from 1 (the first header line is 1) and byte within it, 0 when
// none; its token, the text at fault; its detail, what the text alone does not say (the columns
// found, the depths). It has no level.

// The whole file: its header and every column's values, a bad-flag value as NaN.
struct CnvFile {
    std::vector<CnvColumn> columns;
    std::vector<std::vector<double>> values;  // values[c][k]: column c at bin k
    std::vector<std::int64_t> lines;          // lines[k]: the line of bin k
    std::int64_t header_lines = 0;            // the line of *END*
    std::int64_t label_line = 0;              // a line of column labels after *END*, 0 when none
    std::optional<std::size_t> nvalues;       // `# nvalues`: the lines present are read whatever it says
    std::optional<double> bad_flag;
    std::optional<Position> position;  // when both latitude and longitude were read
    PositionSource position_source = PositionSource::none;
    std::string position_problem;  // a position line that could not be read, shown as "line N: TEXT"
    std::string station;           // the `** Station` label, empty when none
    std::string start_time;        // `# start_time` (else `* NMEA UTC (Time)`) as written, without its note
    std::string start_iso;         // the same as "YYYY-MM-DDTHH:MM:SS", empty when it cannot be read
};

// Reads the header and the data. A value equal to the bad flag is NaN.
struct CnvFileResult {
    CnvFile file;
    Error error;
};
[[nodiscard]] CnvFileResult read_cnv_file(std::string_view bytes);

// The columns of a cast's depth, salinity and temperature by short name; an empty name takes the
// first of the usual ones present: depth depSM, depFM, depS, depF [m], depSF [ft, read in metres];
// salinity sal00, sal11; temperature t090C, t190C, tv290C, t068C, t068, tv268C (each used as
// written: no conversion between scales).
struct CnvColumns {
    std::string depth, salinity, temperature;
};

struct CnvOptions {
    CnvColumns columns;
    // Keep the way down of a raw cast: the levels from the first to the deepest, each level not
    // deeper than the last one kept left out. Without it a depth that does not increase is an error.
    bool downcast = false;
    // The range rule (quality.hpp): a depth, salinity or temperature outside the ocean's range is
    // missing, and the downcast rule, applied after it, passes over a level it made missing.
    bool range_check = true;
    // The quality rule (quality.hpp): a scan whose `flag` column holds a flag not accepted is a
    // missing level, its depth, salinity and temperature NaN; before the range rule.
    bool qc = true;
    std::optional<std::vector<double>> accepted_flags = {};  // none: the scheme's own, 0
};

// A cast read from a .cnv file: its levels in file order, a missing value NaN (a level is used
// where its depth, salinity and temperature are all present). Only levels with a depth are kept
// under the downcast rule.
struct CnvCast {
    CnvFile file;
    Cast cast;
    std::vector<std::int64_t> lines;  // the line of each level
    std::size_t depth_column = 0, salinity_column = 0, temperature_column = 0;
    bool from_pressure = false;     // the vertical column is a pressure: each level's depth found from it
    std::size_t left_out = 0;       // levels the downcast rule left out
    std::size_t out_of_range = 0;   // levels the range rule made missing
    std::size_t above_surface = 0;  // levels whose depth or pressure was above the surface, missing
    std::size_t flagged = 0;        // levels the quality rule made missing
    Error error;
};

[[nodiscard]] CnvCast read_cnv(std::string_view bytes, const CnvOptions& options = {});

// The same read from a stream a block at a time, holding no more than a line and a block of its
// bytes: a line longer than `line_limit` bytes is LINE_TOO_LONG, a failed read LINE_UNREADABLE (the
// stream's owner knows why), so that memory stays bounded whatever the stream holds.
[[nodiscard]] CnvCast read_cnv(ByteStream stream, std::size_t line_limit, const CnvOptions& options = {});

// A latitude or longitude as header lines write it: degrees and decimal minutes with a hemisphere
// ("36 48.01 N"), decimal degrees with a sign ("-36.8002") or a hemisphere ("36.8002 S"). `latitude`
// says which hemisphere letters (N S, or E W) and which range applies: a latitude at most 90
// degrees, a longitude at most 180 with E or W and 360 with a sign; minutes from 0 to under 60.
[[nodiscard]] std::optional<double> parse_coordinate(std::string_view text, bool latitude);

// A station of a cruise as its order sees it.
struct CruiseStationKey {
    std::size_t argument = 0;    // the argument (file or directory) it came from, in command-line order
    std::string_view start_iso;  // CnvFile::start_iso, empty when the file has none
    std::string_view name;       // its file's name
};

// The order of a cruise's stations: by argument; within one, those with a start time by it
// (earliest first), then those without one; ties by name, then as given. Returns the stations'
// indices in that order.
[[nodiscard]] std::vector<std::size_t> cruise_order(std::span<const CruiseStationKey> stations);

}  // namespace pycnova

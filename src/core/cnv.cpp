// The .cnv reader: the header's columns, bad flag, position, station and time, then the values of
// every bin; and the cast of depth, salinity and temperature chosen from them.
#include "pycnova/cnv.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <span>
#include <tuple>

#include "core/records.hpp"
#include "pycnova/ascii.hpp"
#include "pycnova/cast.hpp"
#include "pycnova/lines.hpp"
#include "pycnova/number.hpp"
#include "pycnova/place.hpp"
#include "pycnova/quality.hpp"
#include "pycnova/shortest_decimal.hpp"
#include "pycnova/vertical.hpp"

namespace pycnova {

namespace {

constexpr std::size_t FIELD_WIDTH = 11;  // each value right-justified in 11 characters
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double MINUTES_PER_DEGREE = 60.0;
constexpr double LATITUDE_LIMIT = 90.0;
constexpr double HALF_TURN = 180.0;  // the most degrees E or W

constexpr std::string_view SOURCE_WORDS[] = {"none", "NMEA header", "user header", "position file"};

// The usual columns of each quantity, in the order they are preferred: the names of the processing
// software's generations, salt-water depth before fresh-water depth, the primary sensor before the
// secondary, ITS-90 before IPTS-68 (each used as written: no conversion between scales).
constexpr std::array<std::string_view, 5> DEPTH_NAMES = {"depSM", "depFM", "depS", "depF", "depSF"};
constexpr std::array<std::string_view, 2> SALINITY_NAMES = {"sal00", "sal11"};
constexpr std::array<std::string_view, 6> TEMPERATURE_NAMES = {"t090C", "t190C", "tv290C",
                                                               "t068C", "t068",  "tv268C"};

// The pressure columns, taken where no depth column is: the depth of each level is then found from
// its pressure by the program's own rule (vertical.hpp). Their unit is the bracket's ("db", "psi"),
// else the name's own: decibars, psi for the strain-gauge prDE and prdE.
constexpr std::array<std::string_view, 7> PRESSURE_NAMES = {"prDM", "prdM", "prSM", "prM",
                                                            "pr",   "prDE", "prdE"};

// A depth column in feet ("salt water, ft"), as depSF is, is read in metres.
constexpr double METRES_PER_FOOT = 0.3048;

constexpr std::string_view MONTHS[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                       "jul", "aug", "sep", "oct", "nov", "dec"};

// A whole token as a number in the C locale's form, a leading '+' allowed.
bool parse_count(std::string_view text, std::size_t& value) {
    text = trimmed(text);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && !text.empty();
}

using Lines = TextLines;
using detail::error_at;

// "KEY = VALUE" (or with ':' where `colon`) split at the first separator; false when there is none.
bool split_key(std::string_view text, bool colon, std::string& key, std::string_view& value) {
    const std::size_t at = text.find_first_of(colon ? ":=" : "=");
    if (at == std::string_view::npos) return false;
    key = lower_case(trimmed(text.substr(0, at)));
    value = trimmed(text.substr(at + 1));
    return true;
}

// "SHORT: LONG [UNIT]"
CnvColumn column_of(std::string_view text) {
    CnvColumn column;
    const std::size_t colon = text.find(':');
    column.name = std::string(trimmed(text.substr(0, colon)));
    if (colon == std::string_view::npos) return column;
    std::string_view rest = trimmed(text.substr(colon + 1));
    if (!rest.empty() && rest.back() == ']') {
        const std::size_t open = rest.rfind('[');
        if (open != std::string_view::npos) {
            column.unit = std::string(rest.substr(open + 1, rest.size() - open - 2));
            rest = trimmed(rest.substr(0, open));
        }
    }
    column.long_name = std::string(rest);
    return column;
}

// "Aug 17 2019 14:02:11" as "2019-08-17T14:02:11"; empty when it is not that.
std::string iso_time(std::string_view text) {
    if (text.size() != 20 || text[3] != ' ' || text[6] != ' ' || text[11] != ' ' || text[14] != ':' ||
        text[17] != ':')
        return {};
    const std::string month = lower_case(text.substr(0, 3));
    std::size_t m = 0;
    while (m < 12 && MONTHS[m] != month) ++m;
    if (m == 12) return {};
    for (const std::size_t i : {4u, 5u, 7u, 8u, 9u, 10u, 12u, 13u, 15u, 16u, 18u, 19u})
        if (text[i] < '0' || text[i] > '9') return {};
    std::string iso(text.substr(7, 4));
    iso += '-';
    iso += static_cast<char>('0' + (m + 1) / 10);
    iso += static_cast<char>('0' + (m + 1) % 10);
    iso += '-';
    iso += text.substr(4, 2);
    iso += 'T';
    iso += text.substr(12, 8);
    return iso;
}

// A time as written, without a note in brackets after it.
std::string_view without_note(std::string_view text) {
    const std::size_t open = text.find('[');
    return trimmed(open == std::string_view::npos ? text : text.substr(0, open));
}

struct HeaderPositions {
    std::optional<double> nmea_lat, nmea_lon, user_lat, user_lon;
};

void note_problem(CnvFile& file, std::int64_t line, std::string_view text) {
    if (!file.position_problem.empty()) return;
    file.position_problem = place_text(line) + ": " + std::string(text);
}

// A coordinate of a header line into `slot`, or the line noted as a problem.
void take_coordinate(CnvFile& file, std::optional<double>& slot, std::string_view value, bool latitude,
                     std::int64_t line, std::string_view text) {
    if (const std::optional<double> x = parse_coordinate(value, latitude))
        slot = x;
    else
        note_problem(file, line, text);
}

void read_star_line(CnvFile& file, HeaderPositions& p, std::string_view text, std::int64_t line) {
    std::string key;
    std::string_view value;
    if (text.substr(0, 2) == "**") {
        if (!split_key(text.substr(2), true, key, value)) return;
        if (key == "latitude" || key == "lat")
            take_coordinate(file, p.user_lat, value, true, line, text);
        else if (key == "longitude" || key == "lon" || key == "long")
            take_coordinate(file, p.user_lon, value, false, line, text);
        else if ((key == "station" || key == "station name") && file.station.empty())
            file.station = std::string(value);
        return;
    }
    if (!split_key(text.substr(1), false, key, value)) return;
    if (key == "nmea latitude")
        take_coordinate(file, p.nmea_lat, value, true, line, text);
    else if (key == "nmea longitude")
        take_coordinate(file, p.nmea_lon, value, false, line, text);
    else if (key == "nmea utc (time)" && file.start_time.empty())
        file.start_time = std::string(without_note(value));
}

// A `#` line; returns the catalogue number of a fault where the line makes the file unreadable, 0 else. The
// counts and the texts it fills are the header's fields, each named at the one call.
// NOLINTBEGIN(bugprone-easily-swappable-parameters)
int read_hash_line(CnvFile& file, std::vector<std::optional<CnvColumn>>& names,
                   std::optional<std::size_t>& nquan, std::optional<std::size_t>& nvalues,
                   std::string_view text, std::string& start_time, std::string& token) {
    // NOLINTEND(bugprone-easily-swappable-parameters)
    std::string key;
    std::string_view value;
    if (!split_key(text.substr(1), false, key, value)) return 0;
    std::size_t count = 0;
    if (key == "nquan" && parse_count(value, count)) {
        nquan = count;
    } else if (key == "nvalues" && parse_count(value, count)) {
        nvalues = count;
    } else if (key.substr(0, 5) == "name " && parse_count(std::string_view(key).substr(5), count)) {
        if (count >= 100000) return catalogue::CNV_NO_COLUMNS;
        if (names.size() <= count) names.resize(count + 1);
        names[count] = column_of(value);
    } else if (key == "bad_flag") {
        double flag = 0.0;
        if (!parse_number(value, flag)) {
            token = std::string(value);
            return catalogue::CNV_BAD_NUMBER;
        }
        file.bad_flag = flag;
    } else if (key == "file_type") {
        if (lower_case(value) == "binary") return catalogue::CNV_BINARY;
    } else if (key == "start_time") {
        start_time = std::string(without_note(value));
    }
    return 0;
}

// The header up to *END*: columns, flags and the station's details.
Error read_header(Lines& lines, CnvFile& file, std::optional<std::size_t>& nvalues) {
    std::vector<std::optional<CnvColumn>> names;
    std::optional<std::size_t> nquan;
    std::string start_time, token;
    HeaderPositions p;
    std::string_view line;
    bool ended = false;
    while (lines.get(line)) {
        if (trimmed(line) == "*END*") {
            ended = true;
            break;
        }
        if (line.empty()) continue;
        if (line.front() == '*') {
            read_star_line(file, p, line, lines.number());
        } else if (line.front() == '#') {
            if (const int number = read_hash_line(file, names, nquan, nvalues, line, start_time, token))
                return error_at(number, {lines.number(), 0, token});
        }
    }
    if (!ended) return error_at(catalogue::CNV_NO_END, {lines.number(), 0, {}});
    file.header_lines = lines.number();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!names[i])
            return error_at(catalogue::CNV_NO_COLUMNS, {lines.number(), 0, {}}, 0,
                            "no # name " + std::to_string(i) + " line");
        file.columns.push_back(std::move(*names[i]));
    }
    if (file.columns.empty()) return error_at(catalogue::CNV_NO_COLUMNS, {lines.number(), 0, {}});
    if (nquan && *nquan != file.columns.size())
        return error_at(catalogue::CNV_COLUMN_COUNT, {lines.number(), 0, {}}, 0,
                        "nquan = " + std::to_string(*nquan) + " and " + std::to_string(file.columns.size()) +
                            " name lines");
    if (!start_time.empty()) file.start_time = start_time;
    file.start_iso = iso_time(file.start_time);
    if (p.nmea_lat && p.nmea_lon) {
        file.position = Position{*p.nmea_lat, *p.nmea_lon};
        file.position_source = PositionSource::nmea;
    } else if (p.user_lat && p.user_lon) {
        file.position = Position{*p.user_lat, *p.user_lon};
        file.position_source = PositionSource::user;
    }
    file.values.resize(file.columns.size());
    if (nvalues) {
        for (std::vector<double>& v : file.values) v.reserve(std::min<std::size_t>(*nvalues, 1u << 20));
        file.lines.reserve(std::min<std::size_t>(*nvalues, 1u << 20));
    }
    return {};
}

// The values of one data line, in fixed columns where the line is exactly that wide, else
// separated by blanks.
Error read_data_line(CnvFile& file, std::string_view line, std::int64_t number) {
    const std::size_t n = file.columns.size();
    std::size_t position = 0;
    const bool fixed = line.size() == n * FIELD_WIDTH;
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t start = 0, end = 0;
        if (fixed) {
            start = c * FIELD_WIDTH;
            end = start + FIELD_WIDTH;
            while (start < end && is_blank(line[start])) ++start;
        } else {
            while (position < line.size() && is_blank(line[position])) ++position;
            start = position;
            while (position < line.size() && !is_blank(line[position])) ++position;
            end = position;
        }
        if (start == end)
            return error_at(
                catalogue::CNV_VALUE_COUNT, {number, static_cast<std::int64_t>(start + 1), {}}, 0,
                std::to_string(c) + " values where the header names " + std::to_string(n) + " columns");
        const std::string_view token = line.substr(start, end - start);
        double x = 0.0;
        if (!parse_number(token, x))
            return error_at(catalogue::CNV_BAD_NUMBER,
                            {number, static_cast<std::int64_t>(start + 1),
                             std::string(token.substr(0, detail::ReadFault::TOKEN_LIMIT))},
                            0, "column " + file.columns[c].name);
        if (file.bad_flag && x == *file.bad_flag) x = NaN;
        file.values[c].push_back(x);
    }
    if (!fixed) {
        while (position < line.size() && is_blank(line[position])) ++position;
        if (position < line.size())
            return error_at(catalogue::CNV_VALUE_COUNT,
                            {number, static_cast<std::int64_t>(position + 1),
                             std::string(line.substr(position, detail::ReadFault::TOKEN_LIMIT))},
                            0, "more values than the header's " + std::to_string(n) + " columns");
    }
    file.lines.push_back(number);
    return {};
}

bool is_letter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// A line of column labels, as some processing writes after *END*: every value of it, taken as a
// data line of `columns` values is taken, starts with a letter and is not a number, and one at
// least is a word of letters alone ("Depth"), so that a mistyped value ("e5") is still a fault.
bool is_label_line(std::string_view line, std::size_t columns) {
    const bool fixed = line.size() == columns * FIELD_WIDTH;
    std::size_t at = 0;
    bool word = false;
    while (at < line.size()) {
        if (!fixed)
            while (at < line.size() && is_blank(line[at])) ++at;
        const std::size_t start = at;
        if (fixed)
            at = start + FIELD_WIDTH;
        else
            while (at < line.size() && !is_blank(line[at])) ++at;
        const std::string_view value = trimmed(line.substr(start, at - start));
        if (value.empty()) continue;
        double x = 0.0;
        if (!is_letter(value.front()) || parse_number(value, x)) return false;
        word = word || (value.size() >= 2 && std::all_of(value.begin(), value.end(), is_letter));
    }
    return word;
}

// Pascals per unit of a pressure column, by the unit in its bracket or else its name; none for a
// column of another quantity.
std::optional<double> pascals_of(const CnvColumn& column) {
    if (const std::optional<double> unit = pascals_per(trimmed(column.unit))) return unit;
    for (const std::string_view name : PRESSURE_NAMES)
        if (column.name == name) return pascals_per(name.ends_with('E') ? "psi" : "dbar");
    return std::nullopt;
}

// Whether a column's unit is feet: "salt water, ft", "ft", "feet".
bool in_feet(const CnvColumn& column) {
    const std::string unit = lower_case(column.unit);
    return unit == "ft" || unit == "feet" || unit.ends_with(", ft") || unit.ends_with(" feet");
}

// The column named `wanted`, or the first of `usual` present.
std::optional<std::size_t> find_column(const CnvFile& file, const std::string& wanted,
                                       std::span<const std::string_view> usual) {
    const auto index = [&](std::string_view name) -> std::optional<std::size_t> {
        for (std::size_t c = 0; c < file.columns.size(); ++c)
            if (file.columns[c].name == name) return c;
        return std::nullopt;
    };
    if (!wanted.empty()) return index(wanted);
    for (const std::string_view name : usual)
        if (const std::optional<std::size_t> c = index(name)) return c;
    return std::nullopt;
}

std::string columns_found(const CnvFile& file) {
    std::string text = "the columns are ";
    for (std::size_t c = 0; c < file.columns.size(); ++c) {
        if (c > 0) text += ", ";
        text += file.columns[c].name;
    }
    return text;
}

}  // namespace

std::string_view position_source_text(PositionSource source) {
    return SOURCE_WORDS[static_cast<int>(source)];
}

std::optional<double> parse_coordinate(std::string_view text, bool latitude) {
    text = trimmed(text);
    // 1. The hemisphere letter, last, alone or against the number.
    int sign = 1;
    bool hemisphere = false;
    if (!text.empty()) {
        const char h = static_cast<char>(text.back() & ~0x20);
        if (h == (latitude ? 'N' : 'E') || h == (latitude ? 'S' : 'W')) {
            hemisphere = true;
            sign = h == (latitude ? 'S' : 'W') ? -1 : 1;
            text = trimmed(text.substr(0, text.size() - 1));
        }
    }
    // 2. Degrees, and minutes after a blank.
    std::size_t blank = 0;
    while (blank < text.size() && !is_blank(text[blank])) ++blank;
    const std::string_view degrees_text = text.substr(0, blank);
    const std::string_view minutes_text = trimmed(text.substr(blank));
    double degrees = 0.0, minutes = 0.0;
    if (!parse_number(degrees_text, degrees) || !std::isfinite(degrees)) return std::nullopt;
    const bool negative = degrees_text.front() == '-';
    if (hemisphere && negative) return std::nullopt;
    double value = std::fabs(degrees);
    if (!minutes_text.empty()) {
        if (!parse_number(minutes_text, minutes) || !(minutes >= 0.0 && minutes < MINUTES_PER_DEGREE) ||
            degrees != std::trunc(degrees) || minutes_text.front() == '-')
            return std::nullopt;
        // 3. Degrees and decimal minutes.
        value = value + minutes / MINUTES_PER_DEGREE;
    }
    if (negative) sign = -1;
    value = sign * value;
    // 4. Within the pole, and a longitude east or west of Greenwich at most halfway round.
    const double limit = latitude ? LATITUDE_LIMIT : hemisphere ? HALF_TURN : LONGITUDE_LIMIT;
    if (!(std::fabs(value) <= limit)) return std::nullopt;
    return value;
}

namespace {

CnvFileResult read_lines(Lines& lines) {
    CnvFileResult result;
    CnvFile& file = result.file;
    try {
        std::optional<std::size_t> nvalues;
        result.error = read_header(lines, file, nvalues);
        if (Error fault = lines.fault()) result.error = std::move(fault);
        if (result.error) return result;
        file.nvalues = nvalues;
        std::string_view line;
        while (lines.get(line)) {
            if (trimmed(line).empty()) continue;
            if (file.lines.empty() && file.label_line == 0 && is_label_line(line, file.columns.size())) {
                file.label_line = lines.number();
                continue;
            }
            if ((result.error = read_data_line(file, line, lines.number()))) return result;
        }
        if (Error fault = lines.fault())
            result.error = std::move(fault);
        else if (file.lines.empty())
            result.error = error_at(catalogue::CNV_NO_DATA, {file.header_lines, 0, {}});
    } catch (const std::bad_alloc&) {
        result.error = error_at(catalogue::CNV_NO_MEMORY, {lines.number(), 0, {}});
    }
    return result;
}

CnvCast cast_of(CnvFileResult read, const CnvOptions& options);

}  // namespace

CnvFileResult read_cnv_file(std::string_view bytes) {
    Lines lines(bytes);
    return read_lines(lines);
}

CnvCast read_cnv(std::string_view bytes, const CnvOptions& options) {
    return cast_of(read_cnv_file(bytes), options);
}

CnvCast read_cnv(ByteStream stream, std::size_t line_limit, const CnvOptions& options) {
    Lines lines(stream, line_limit);
    return cast_of(read_lines(lines), options);
}

namespace {

CnvCast cast_of(CnvFileResult read, const CnvOptions& options) {
    CnvCast result;
    result.file = std::move(read.file);
    if ((result.error = std::move(read.error))) return result;
    const CnvFile& file = result.file;

    // 1. The three columns: the vertical one a depth, else a pressure.
    std::optional<std::size_t> depth = find_column(file, options.columns.depth, DEPTH_NAMES);
    if (!depth && options.columns.depth.empty()) depth = find_column(file, {}, PRESSURE_NAMES);
    const std::optional<std::size_t> salinity = find_column(file, options.columns.salinity, SALINITY_NAMES);
    const std::optional<std::size_t> temperature =
        find_column(file, options.columns.temperature, TEMPERATURE_NAMES);
    const std::int64_t header_end = file.header_lines;
    if (!depth) {
        if (options.columns.depth.empty()) {
            result.error = error_at(catalogue::CNV_NO_DEPTH, {header_end, 0, {}}, 0, columns_found(file));
        } else {
            result.error = error_at(catalogue::CNV_NO_COLUMN, {header_end, 0, {}}, 0,
                                    "depth " + options.columns.depth + ": " + columns_found(file));
        }
        return result;
    }
    for (const auto& [found, role, name] :
         {std::tuple{salinity, "salinity", &options.columns.salinity},
          std::tuple{temperature, "temperature", &options.columns.temperature}}) {
        if (found) continue;
        result.error =
            error_at(catalogue::CNV_NO_COLUMN, {header_end, 0, {}}, 0,
                     std::string(role) + (name->empty() ? " (none of the usual names)" : " " + *name) + ": " +
                         columns_found(file));
        return result;
    }
    result.depth_column = *depth;
    result.salinity_column = *salinity;
    result.temperature_column = *temperature;
    const std::optional<double> pascals = pascals_of(file.columns[*depth]);
    result.from_pressure = pascals.has_value();

    // 2. The cast as read: a depth in metres (one in feet converted), or a pressure; the flag
    //    column over each scan.
    CastRecord cast;
    cast.identity.station = file.station;
    cast.position = file.position;
    cast.time = file.start_iso;
    cast.pascals = pascals.value_or(0.0);
    cast.z = file.values[*depth];
    if (in_feet(file.columns[*depth]))
        for (double& z : cast.z) z = z * METRES_PER_FOOT;
    cast.s = file.values[*salinity];
    cast.t = file.values[*temperature];
    const std::optional<std::size_t> flag_column = options.qc ? find_column(file, "flag", {}) : std::nullopt;
    const std::vector<double> accepted =
        options.accepted_flags.value_or(default_accepted_flags(FlagScheme::cnv));
    if (flag_column) {
        cast.level_flags = file.values[*flag_column];
        cast.level_accepted = accepted;
    }

    // 3. Clean: a raw cast's way down, or every level deepest last, judged on the column as read.
    const CleanRules rules{.qc = options.qc,
                           .range_check = options.range_check,
                           .order = options.downcast ? OrderRule::downcast : OrderRule::increasing};
    const CleanResult clean = clean_cast(cast, rules);
    result.flagged = clean.flagged;
    result.out_of_range = clean.out_of_range;
    result.above_surface = clean.above_surface;
    result.left_out = clean.left_out;
    if (clean.refused) {
        // Placed at its scan's line, as the reader's other errors are.
        result.error = error_at(clean.refused.number,
                                {file.lines[static_cast<std::size_t>(clean.refused.level) - 1], 0, {}}, 0,
                                clean.refused.detail);
        return result;
    }
    result.cast = {std::move(cast.z), std::move(cast.s), std::move(cast.t)};
    if (!options.downcast) {
        result.lines = file.lines;
    } else {
        result.lines.reserve(clean.kept.size());
        for (const std::size_t k : clean.kept) result.lines.push_back(file.lines[k]);
    }
    return result;
}

}  // namespace

}  // namespace pycnova

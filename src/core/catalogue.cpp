// The error catalogue as data.
#include "core/catalogue.hpp"

#include <string>
#include <utility>

#include "pycnova/error.hpp"
#include "pycnova/geostrophic.hpp"

namespace pycnova::detail {

namespace {

namespace c = catalogue;

static_assert(MAX_GRID_DEPTHS == 1000000, "the text of GRID_TOO_FINE names the count");
constexpr CatalogueEntry CATALOGUE[] = {
    // The program's own, which its reports carry.
    {c::PERMISSION_DENIED, Severity::severe, "permission_denied",
     "permission to access file denied, unit %d, file %s"},
    {c::END_OF_FILE, Severity::severe, "end_of_file", "end-of-file during read, unit %d, file %s"},
    {c::CLOSE_ERROR, Severity::severe, "close_error", "CLOSE error, unit %d, file %s"},
    {c::FILE_NOT_FOUND, Severity::severe, "file_not_found", "file not found, unit %d, file %s"},
    {c::OPEN_FAILURE, Severity::severe, "open_failure", "open failure, unit %d, file %s"},
    {c::WRITE_ERROR, Severity::severe, "write_error", "error during write, unit %d, file %s"},
    {c::READ_ERROR, Severity::severe, "read_error", "error during read, unit %d, file %s"},
    {c::NO_MEMORY, Severity::severe, "no_memory", "insufficient virtual memory"},
    {c::NO_DEVICE, Severity::severe, "no_device", "no such device, unit %d, file %s"},
    {c::BAD_FILE_NAME, Severity::severe, "bad_file_name", "file name specification error, unit %d, file %s"},
    {c::READ_ONLY_FILE, Severity::severe, "read_only_file", "write to READONLY file, unit %d, file %s"},
    {c::SYNTAX_ERROR, Severity::severe, "syntax_error", "list-directed I/O syntax error, unit %d, file %s"},
    {c::CONVERSION_ERROR, Severity::severe, "conversion_error", "input conversion error, unit %d, file %s"},
    {c::NO_BUFFER_MEMORY, Severity::severe, "no_buffer_memory",
     "cannot allocate memory for the file buffer - out of memory, unit %d, file %s"},
    {c::ABORTING, Severity::error, "aborting", "program aborting due to %s event"},
    {c::MESSAGE, Severity::severe, "message", "%s"},
    // A .cnv file.
    {c::CNV_NO_END, Severity::error, "no_end", "no *END* line closes the header"},
    {c::CNV_BINARY, Severity::error, "binary",
     "a binary .cnv file (file_type = binary): only text files can be read"},
    {c::CNV_NO_COLUMNS, Severity::error, "no_columns", "the header names no columns (# name lines)"},
    {c::CNV_NO_DATA, Severity::error, "no_data", "a header and no data lines"},
    {c::CNV_VALUE_COUNT, Severity::error, "value_count", "a data line without one value for each column"},
    {c::CNV_BAD_NUMBER, Severity::error, "bad_number", "a value that is not a number"},
    {c::CNV_NO_DEPTH, Severity::error, "no_depth",
     "no depth or pressure column (depSM, depFM, depS, depF, depSF, prDM, prdM, prSM, prM, pr, prDE "
     "or prdE)"},
    {c::CNV_NO_COLUMN, Severity::error, "no_column", "no such column"},
    {c::CNV_DEPTH_NOT_INCREASING, Severity::error, "depth_not_increasing", "depth not strictly increasing"},
    {c::LINE_TOO_LONG, Severity::error, "too_long", "a line too long to be read"},
    {c::LINE_UNREADABLE, Severity::error, "unreadable", "the file cannot be read to its end"},
    {c::CNV_NO_MEMORY, Severity::error, "no_memory_for_values", "out of memory for the values read"},
    {c::CNV_COLUMN_COUNT, Severity::error, "column_count",
     "the header's nquan is not its number of # name lines"},
    // Geostrophic velocities between stations.
    {c::BAD_POSITION, Severity::error, "bad_position",
     "a station's position is not a latitude from -90 to 90 and a longitude from -360 to 360 degrees"},
    {c::BAD_CAST, Severity::error, "bad_cast",
     "a station's cast has no levels, columns of unequal length, or depths that do not increase"},
    {c::SAME_POSITION, Severity::error, "same_position",
     "the two stations are at the same position, so there is no distance"},
    {c::EQUATOR, Severity::error, "equator",
     "the stations' mid-latitude is on the equator, where the Coriolis parameter is 0"},
    {c::NO_COMMON_LEVEL, Severity::error, "no_common_level", "the two casts share no depth"},
    {c::TOO_FEW_STATIONS, Severity::error, "too_few_stations", "a section needs two stations at least"},
    {c::GRID_TOO_FINE, Severity::error, "grid_too_fine",
     "the grid's step gives the pair more than 1000000 depths"},
    // Geostrophic velocities on a grid.
    {c::BAD_SIZES, Severity::error, "bad_sizes",
     "the grid's anomaly and velocities do not have one value for each latitude and longitude"},
    {c::BAD_LATITUDE, Severity::error, "bad_latitude",
     "the grid's latitudes are not finite values from -90 to 90 degrees, strictly increasing or decreasing"},
    {c::BAD_LONGITUDE, Severity::error, "bad_longitude",
     "the grid's longitudes are not finite, strictly increasing and spanning less than 360 degrees"},
    // A profile: the first two computed all the same, their anomaly or every value NaN.
    {c::WITHOUT_REFERENCE, Severity::warning, "without_reference", "without the reference"},
    {c::EMPTY, Severity::warning, "empty", "empty"},
    {c::UNEQUAL_LENGTHS, Severity::error, "unequal_lengths", "columns of unequal length"},
    // A line of a table that is no row of fields.
    {c::CSV_OPEN_QUOTE, Severity::error, "open_quote", "a quoted field is not closed on its line"},
    {c::CSV_AFTER_QUOTE, Severity::error, "after_quote", "text after the closing quote of a field"},
    {c::CSV_CUT_LINE, Severity::error, "cut_line", "a line longer than 65536 bytes"},
    // The variables of a NetCDF file or a Dataset.
    {c::CF_NO_VARIABLE, Severity::error, "no_variable", "no variable for an input"},
    {c::CF_REFUSED, Severity::error, "variables_refused", "the variables cannot be taken as a cast's inputs"},
    {c::CF_UNORDERED, Severity::error, "depths_unordered", "a cast's depths neither increase nor decrease"},
    {c::CF_REPEATED, Severity::error, "depth_repeated", "a cast gives one depth at two levels"},
    {c::CF_DIRECTION, Severity::error, "depth_direction",
     "a depth whose attributes do not say whether it is a depth or a height"},
};

constexpr CatalogueEntry UNKNOWN_ENTRY = {0, Severity::severe, "unknown", "%s"};

}  // namespace

const CatalogueEntry& catalogue_entry(int number) {
    for (const CatalogueEntry& entry : CATALOGUE)
        if (entry.number == number) return entry;
    return UNKNOWN_ENTRY;
}

std::span<const CatalogueEntry> catalogue_entries() { return CATALOGUE; }

}  // namespace pycnova::detail

std::string_view pycnova::error_text(int number) { return detail::catalogue_entry(number).text; }

std::string_view pycnova::error_name(int number) { return detail::catalogue_entry(number).name; }

std::string_view pycnova::error_words(int number) {
    std::string_view text = detail::catalogue_entry(number).text;
    if (const std::size_t unit = text.find(", unit %d"); unit != std::string_view::npos)
        text = text.substr(0, unit);
    return text;
}

pycnova::Error pycnova::error_of(int number, std::string detail) {
    Error error;
    error.number = number;
    error.text = error_text(number);
    error.detail = std::move(detail);
    return error;
}

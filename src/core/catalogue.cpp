// The error catalogue as data.
#include "core/catalogue.hpp"

#include "pycnova/error.hpp"

namespace pycnova::detail {

namespace {

constexpr CatalogueEntry CATALOGUE[] = {
    {9, Severity::severe, "permission to access file denied, unit %d, file %s"},
    {24, Severity::severe, "end-of-file during read, unit %d, file %s"},
    {28, Severity::severe, "CLOSE error, unit %d, file %s"},
    {29, Severity::severe, "file not found, unit %d, file %s"},
    {30, Severity::severe, "open failure, unit %d, file %s"},
    {38, Severity::severe, "error during write, unit %d, file %s"},
    {39, Severity::severe, "error during read, unit %d, file %s"},
    {41, Severity::severe, "insufficient virtual memory"},
    {42, Severity::severe, "no such device, unit %d, file %s"},
    {43, Severity::severe, "file name specification error, unit %d, file %s"},
    {47, Severity::severe, "write to READONLY file, unit %d, file %s"},
    {59, Severity::severe, "list-directed I/O syntax error, unit %d, file %s"},
    {64, Severity::severe, "input conversion error, unit %d, file %s"},
    {98, Severity::severe, "cannot allocate memory for the file buffer - out of memory, unit %d, file %s"},
    {200, Severity::error, "program aborting due to %s event"},
    {408, Severity::severe, "%s"},
};

constexpr CatalogueEntry UNKNOWN_ENTRY = {0, Severity::severe, "%s"};

}  // namespace

const CatalogueEntry& catalogue_entry(int number) {
    for (const CatalogueEntry& entry : CATALOGUE)
        if (entry.number == number) return entry;
    return UNKNOWN_ENTRY;
}

}  // namespace pycnova::detail

std::string_view pycnova::error_text(int number) { return detail::catalogue_entry(number).text; }

std::string_view pycnova::error_words(int number) {
    std::string_view text = detail::catalogue_entry(number).text;
    if (const std::size_t unit = text.find(", unit %d"); unit != std::string_view::npos)
        text = text.substr(0, unit);
    return text;
}

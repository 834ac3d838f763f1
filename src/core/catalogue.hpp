// The catalogue of error numbers, severities and texts, as data: the texts that errors carry.
#pragma once

#include <span>
#include <string_view>

namespace pycnova::detail {

enum class Severity { none, info, warning, error, severe };

struct CatalogueEntry {
    int number;
    Severity severity;
    std::string_view name;  // the number's name as a word: "open_failure", "no_depth"
    std::string_view text;  // %d takes the unit number, %s the file's full path or the entry's text
};

// The entry of `number`; an unknown number is never produced and falls back to a severe "%s".
[[nodiscard]] const CatalogueEntry& catalogue_entry(int number);

// Every entry, in the order of their numbers.
[[nodiscard]] std::span<const CatalogueEntry> catalogue_entries();

}  // namespace pycnova::detail

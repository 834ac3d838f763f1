// The catalogue of error numbers, severities and texts, as data: the texts that errors carry.
#pragma once

#include <string_view>

namespace pycnova::detail {

enum class Severity { none, info, warning, error, severe };

struct CatalogueEntry {
    int number;
    Severity severity;
    std::string_view text;  // %d takes the unit number, %s the file's full path or the entry's text
};

// The entry of `number`; an unknown number is never produced and falls back to a severe "%s".
[[nodiscard]] const CatalogueEntry& catalogue_entry(int number);

}  // namespace pycnova::detail

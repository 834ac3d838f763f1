// The program's own texts around the catalogue: report prefixes, index checks, interrupt events.
#pragma once

#include <string_view>

#include "core/catalogue.hpp"

// "forrtl: severe (%i): " and the other prefixes by severity.
std::string_view severity_prefix(pycnova::detail::Severity severity);

// Index-check texts, each ending with its own line feed.
inline constexpr std::string_view INDEX_BELOW_TEXT =
    "fort: (%d): Subscript #%d of the array %s has value %ld which is less than the lower bound of %ld\n";
inline constexpr std::string_view INDEX_ABOVE_TEXT =
    "fort: (%d): Subscript #%d of the array %s has value %ld which is greater than the upper bound of %ld\n";

// Words of report 200 by console interrupt event, and the exit status each event ends with.
struct EventEntry {
    std::string_view word;
    int status;
};
inline constexpr EventEntry EVENT_TABLE[] = {
    {"control-C", 0},      // interrupt key
    {"control-BREAK", 1},  // break key
    {"window-CLOSE", 2},   // console window closed
};

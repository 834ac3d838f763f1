// The report prefixes by severity, as data.
#include "program/report_texts.hpp"

using pycnova::detail::Severity;

namespace {

constexpr std::string_view PREFIXES[] = {
    "forrtl: ",                // none
    "forrtl: info (%i): ",     // info
    "forrtl: warning (%i): ",  // warning
    "forrtl: error (%i): ",    // error
    "forrtl: severe (%i): ",   // severe
};

}  // namespace

std::string_view severity_prefix(Severity severity) { return PREFIXES[static_cast<int>(severity)]; }

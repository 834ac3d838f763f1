// The grammar of numbers in the project's own text formats.
#include "pycnova/number.hpp"

#include <charconv>
#include <system_error>

#include "core/number_token.hpp"

bool pycnova::parse_number(std::string_view text, double& value) {
    // 1. The usual figure, a short decimal, in one pass (the double from_chars gives).
    if (detail::convert_short_decimal(text, value)) return true;
    // 2. A plus sign, which from_chars does not take, and never a second sign after it.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return false;
    }
    if (text.empty()) return false;
    // 3. The rest as from_chars reads it, the whole text and within range.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

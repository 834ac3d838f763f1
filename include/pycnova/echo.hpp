// Text from an input as messages show it: the one rule for every cast id, token and file name that
// is echoed to a terminal or a log.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pycnova {

// The characters of a text from an input (a cast id, a token, a column's name) that a message
// shows at most.
inline constexpr std::size_t ECHO_LIMIT = 80;

// Appends `text` with each control character (C0, DEL and C1) and each byte that is not part of
// well-formed UTF-8 written as '?', so that nothing echoed can move the cursor, retitle a window or
// garble the line. At most `limit` characters are kept; when more followed, "..." marks the cut.
void append_echoed(std::string& out, std::string_view text, std::size_t limit = std::string_view::npos);

[[nodiscard]] std::string echoed(std::string_view text, std::size_t limit = std::string_view::npos);

}  // namespace pycnova

// Echoed text: control characters and malformed UTF-8 replaced, a bound on its length.
#include "pycnova/echo.hpp"

namespace pycnova {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0 when its first byte
// starts none (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF).
std::size_t sequence_length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
    return length;
}

bool is_control(std::string_view character) {
    const auto lead = static_cast<unsigned char>(character[0]);
    if (character.size() == 1) return lead < 0x20 || lead == 0x7f;
    // U+0080 to U+009F, the C1 controls: C2 80 to C2 9F.
    return character.size() == 2 && lead == 0xc2 && static_cast<unsigned char>(character[1]) <= 0x9f;
}

}  // namespace

void append_echoed(std::string& out, std::string_view text, std::size_t limit) {
    std::size_t shown = 0;
    while (!text.empty()) {
        if (shown == limit) {
            out += "...";
            return;
        }
        const std::size_t length = sequence_length(text);
        if (length == 0 || is_control(text.substr(0, length))) {
            out += '?';
            text.remove_prefix(length == 0 ? 1 : length);
        } else {
            out += text.substr(0, length);
            text.remove_prefix(length);
        }
        ++shown;
    }
}

std::string echoed(std::string_view text, std::size_t limit) {
    std::string out;
    append_echoed(out, text, limit);
    return out;
}

}  // namespace pycnova

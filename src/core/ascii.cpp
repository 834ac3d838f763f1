#include "pycnova/ascii.hpp"

namespace pycnova {

void fold_case(std::span<char> text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

std::string lower_case(std::string_view text) {
    std::string out(text);
    fold_case(out);
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank_or_cr(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank_or_cr(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace pycnova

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

}  // namespace pycnova

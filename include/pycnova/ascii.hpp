// ASCII letters in lower case and blanks trimmed: the one rule for keywords, units and names whose
// case and surrounding blanks do not matter. Other bytes, UTF-8 included, are left as they are.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace pycnova {

// Folds the ASCII letters of `text` to lower case, in place.
void fold_case(std::span<char> text);

// `text` with its ASCII letters in lower case.
[[nodiscard]] std::string lower_case(std::string_view text);

// A blank between the fields of a line: a space or a tab.
[[nodiscard]] constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A blank, or a carriage return left inside a line, which counts as one.
[[nodiscard]] constexpr bool is_blank_or_cr(char c) { return is_blank(c) || c == '\r'; }

// Any white space: a blank or a line end (LF, CR).
[[nodiscard]] constexpr bool is_space(char c) { return is_blank_or_cr(c) || c == '\n'; }

// `text` without the blanks (space, tab, CR) at its start and end.
[[nodiscard]] std::string_view trimmed(std::string_view text);

}  // namespace pycnova

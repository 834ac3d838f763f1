// The echo of input text: which bytes are shown as they are, which as '?', and the bound.
#include "pycnova/echo.hpp"

#include <gtest/gtest.h>

#include <string>

using pycnova::echoed;

namespace {

TEST(Echo, ControlsAndMalformedUtf8) {
    struct Row {
        const char* text;
        const char* shown;
    };
    const Row rows[] = {
        {"CTD-17 st.4", "CTD-17 st.4"},
        {"\x1b]0;T\x07", "?]0;T?"},  // C0 controls
        {"a\x7f"
         "b",
         "a?b"},                                     // DEL
        {"\xc2\x85\xc2\x9f\xc2\xa0", "??\xc2\xa0"},  // C1 controls; U+00A0 shown
        {"S\xc3\xbc"
         "d \xe2\x82\xac \xf0\x9f\x8c\x8a",
         "S\xc3\xbc"
         "d \xe2\x82\xac \xf0\x9f\x8c\x8a"},
        {"caf\xe9", "caf?"},           // Latin-1, no UTF-8
        {"\xc0\xaf", "??"},            // an overlong '/'
        {"\xe0\x80\xaf", "???"},       // overlong in three bytes
        {"\xed\xa0\x80", "???"},       // a surrogate
        {"\xf4\x90\x80\x80", "????"},  // above U+10FFFF
        {"\xe2\x82", "??"},            // cut short by the end
        {"\xe2\x82x", "??x"},          // cut short by another character
        {"\x80", "?"},                 // a lone continuation byte
    };
    for (const Row& row : rows) EXPECT_EQ(echoed(row.text), row.shown) << row.text;
    EXPECT_EQ(echoed(std::string("a\0b", 3)), "a?b");
}

TEST(Echo, BoundInCharacters) {
    EXPECT_EQ(echoed("abcdef", 6), "abcdef");
    EXPECT_EQ(echoed("abcdefg", 6), "abcdef...");
    EXPECT_EQ(echoed("\xc3\xa9\xc3\xa9\xc3\xa9", 2), "\xc3\xa9\xc3\xa9...");  // characters, not bytes
    EXPECT_EQ(echoed("\x1b\x1b\x1b", 1), "?...");
    EXPECT_EQ(echoed("", 0), "");
}

}  // namespace

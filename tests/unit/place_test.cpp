// The place of a failure as every message writes it: which parts show, their order, and the token.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "pycnova/echo.hpp"
#include "pycnova/place.hpp"

namespace {

TEST(Place, OnlyThePartsGivenInOneOrder) {
    const struct {
        std::int64_t line, column;
        std::int32_t level;
        std::string_view text;
    } cases[] = {
        {8, 6, 7, "line 8, column 6, level 7"},
        {8, 0, 7, "line 8, level 7"},
        {12, 0, 0, "line 12"},
        {0, 0, 3, "level 3"},
        {0, 5, 0, "column 5"},
        {0, 0, 0, ""},
        {9007199254740993, 1, 2147483647, "line 9007199254740993, column 1, level 2147483647"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pycnova::place_text(c.line, c.column, c.level), c.text);
        std::string after = "x: ";
        pycnova::append_place(after, c.line, c.column, c.level);
        EXPECT_EQ(after, "x: " + std::string(c.text));
    }
}

TEST(Place, TheTokenEchoedAndCut) {
    std::string text = ", ";
    pycnova::append_token(text, "1E5.5");
    EXPECT_EQ(text, ", at \"1E5.5\"");
    text.clear();
    pycnova::append_token(text, "\x1b[31m" + std::string(100, '7'));
    EXPECT_EQ(text, "at \"?[31m" + std::string(pycnova::ECHO_LIMIT - 5, '7') + "...\"");
}

}  // namespace

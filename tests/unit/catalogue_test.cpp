// The one catalogue of errors: every number has its own name and text, and the names that callers
// test for (Python's CnvError.fault and GeostrophyError.kind among them) are those of the numbers.
#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "core/catalogue.hpp"
#include "pycnova/error.hpp"

namespace {

namespace catalogue = pycnova::catalogue;

TEST(Catalogue, EveryNumberHasANameAndTextOfItsOwn) {
    std::set<std::string_view> names, texts;
    int last = 0;
    for (const pycnova::detail::CatalogueEntry& entry : pycnova::detail::catalogue_entries()) {
        EXPECT_GT(entry.number, last) << entry.name;  // in order, each once
        last = entry.number;
        EXPECT_TRUE(names.insert(entry.name).second) << entry.number;
        EXPECT_TRUE(texts.insert(entry.text).second) << entry.number;
        EXPECT_EQ(pycnova::error_name(entry.number), entry.name);
        const pycnova::Error error = pycnova::error_of(entry.number);
        EXPECT_EQ(error.number, entry.number);
        EXPECT_EQ(error.text, entry.text);
    }
    EXPECT_EQ(names.count("unknown"), 0U);
    EXPECT_EQ(pycnova::error_name(12345), "unknown");
    EXPECT_EQ(pycnova::error_of(0).number, 0);
}

TEST(Catalogue, NamesCallersTestFor) {
    const struct {
        int number;
        std::string_view name;
    } rows[] = {
        {catalogue::CNV_NO_END, "no_end"},
        {catalogue::CNV_BINARY, "binary"},
        {catalogue::CNV_NO_DEPTH, "no_depth"},
        {catalogue::CNV_NO_COLUMN, "no_column"},
        {catalogue::CNV_DEPTH_NOT_INCREASING, "depth_not_increasing"},
        {catalogue::EQUATOR, "equator"},
        {catalogue::SAME_POSITION, "same_position"},
        {catalogue::TOO_FEW_STATIONS, "too_few_stations"},
        {catalogue::BAD_LATITUDE, "bad_latitude"},
        {catalogue::SYNTAX_ERROR, "syntax_error"},
    };
    for (const auto& row : rows) EXPECT_EQ(pycnova::error_name(row.number), row.name) << row.number;
}

}  // namespace

/*
 * Checks the tables of font names, size names and point values, and the lookup sizeco that turns a
 * size name into its point text. The first test probes the lookup with names that must and must
 * not match, the second holds both size tables and the lookup against one written-out list, and
 * the last looks at the tables' lengths, ends and order.
 */
#include "fontdir/fonts.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <utility>

namespace {

// One lookup: the name asked for and the point text expected, nullopt where the name must not be
// found.
struct SizeCase {
    const char* name;
    std::optional<std::string> points;
};

TEST(Sizeco, FindsThePointTextByExactName)
{
    const SizeCase cases[] = {
        {"五号", "10.5"},        {"三号", "16"}, // the defaults of body and title
        {"八号", "5"},           {"初号", "42"}, // first and last
        {"小一", "24"},          {"一号", "26"}, // neighbours that share a character
        {"小初", "36"},          {"小四", "12"},
        {"七号", "5.5"},         {"小六", "6.5"},
        {"10.5", std::nullopt},                           // a point text is no name
        {"", std::nullopt},      {"五号 ", std::nullopt}, // no trimming
        {" 五号", std::nullopt}, {"五", std::nullopt},    // no partial match
        {"九号", std::nullopt},  {"Times New Roman", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fonts::sizeco(c.name), c.points) << "name \"" << c.name << "\"";
}

// Every name with its point value, written out here rather than taken from
// the tables under test, smallest first.
TEST(Sizeco, GivesEveryOfferedNameItsPointValue)
{
    const std::pair<const char*, const char*> expected[] = {
        {"八号", "5"},  {"七号", "5.5"}, {"小六", "6.5"}, {"六号", "7.5"}, {"小五", "9"},  {"五号", "10.5"},
        {"小四", "12"}, {"四号", "14"},  {"小三", "15"},  {"三号", "16"},  {"小二", "18"}, {"二号", "22"},
        {"小一", "24"}, {"一号", "26"},  {"小初", "36"},  {"初号", "42"},
    };
    // ASSERT, not EXPECT: the loop below uses one index for all the tables, so a shorter one must
    // end the test here.
    ASSERT_EQ(fonts::sizes.size(), std::size(expected));
    ASSERT_EQ(fonts::sizec.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& [name, points] = expected[i];
        EXPECT_EQ(fonts::sizes[i], name) << "position " << i + 1;
        EXPECT_EQ(fonts::sizec[i], points) << "position " << i + 1;
        EXPECT_EQ(fonts::sizeco(name), std::string(points)) << "name \"" << name << "\"";
    }
}

TEST(Tables, HoldTheOfferedEntriesInOrder)
{
    ASSERT_EQ(fonts::fonts.size(), 7u);
    EXPECT_EQ(fonts::fonts.front(), "宋体");
    EXPECT_EQ(fonts::fonts[1], "黑体");
    EXPECT_EQ(fonts::fonts.back(), "华文隶书");

    ASSERT_EQ(fonts::sizes.size(), 16u);
    ASSERT_EQ(fonts::sizec.size(), 16u);
    EXPECT_EQ(fonts::sizes.front(), "八号");
    EXPECT_EQ(fonts::sizes.back(), "初号");

    // A set drops duplicates, so 16 names are left only if none occurs twice.
    EXPECT_EQ(std::set<std::string_view>(fonts::sizes.begin(), fonts::sizes.end()).size(), 16u)
        << "size names must be distinct";
    // Compared as numbers, since as texts "10.5" would come before "9".
    for (std::size_t i = 1; i < fonts::sizec.size(); ++i)
        EXPECT_LT(std::stod(std::string(fonts::sizec[i - 1])), std::stod(std::string(fonts::sizec[i])))
            << "points must rise at position " << i;
}

} // namespace

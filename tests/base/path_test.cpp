#include <gtest/gtest.h>

#include "base/path.hpp"
#include "base/result.hpp"

using base::display;
using base::same_path;

TEST(SamePath, compares_component_by_component_without_touching_the_disk)
{
    struct Case {
        char const* a;
        char const* b;
        bool same;
    } const cases[] = {
        { "/a/b", "/a/b", true },
        { "/a/b", "/a//b/", true },
        { "/a/./b", "/a/b", true },
        { "./a", "./a/", true },
        { "a", "./a", false },
        { "/a/b", "/a/B", false },
        { "/a/b", "a/b", false },
        { "/a/../b", "/b", false }, // nothing is resolved
        { "/", "//", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(same_path(c.a, c.b), c.same);
    }
    EXPECT_TRUE(base::starts_with("/x/Elvarane/1.0.0/", "/x//Elvarane"));
    EXPECT_FALSE(base::starts_with("/x/Elvarane2", "/x/Elvarane"));
}

TEST(Display, replaces_invalid_utf8_and_strips_verbatim_prefixes)
{
    struct Case {
        std::string path;
        std::string text;
    } const cases[] = {
        { "/Users/kim/Games", "/Users/kim/Games" },
        { "/Users/k\xC3\xADm", "/Users/k\xC3\xADm" },
        { "/bad/\xFF/x", "/bad/\xEF\xBF\xBD/x" },
        // A truncated three-byte sequence is one maximal subpart: one replacement character.
        { "/bad/\xE2\x82", "/bad/\xEF\xBF\xBD" },
        { "/bad/\xED\xA0\x80", "/bad/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" }, // a surrogate
        { "\\\\?\\C:\\Games", "C:\\Games" },
        { "\\\\?\\UNC\\server\\share", "\\\\server\\share" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(display(c.path), c.text);
    }
    EXPECT_FALSE(base::is_valid_utf8("\xC0\x80"));
    EXPECT_TRUE(base::is_valid_utf8("\xF0\x9F\x93\xA2"));
}

TEST(Fill, replaces_placeholders_in_turn)
{
    EXPECT_EQ(base::fill("Could not read {}. {}", { "a/b", "No such file" }), "Could not read a/b. No such file");
    EXPECT_EQ(base::fill("Select the folder containing {}.", "x.zip"), "Select the folder containing x.zip.");
    EXPECT_EQ(base::fill("no placeholders", "x"), "no placeholders");
}

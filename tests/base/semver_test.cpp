#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/semver.hpp"

using base::Version;

namespace {

struct Refused {
    std::string_view text;
    std::string_view reason;
};

}

TEST(Version, parses_every_part_and_writes_canonical_text)
{
    auto v = Version::parse("1.4.2-beta.2.x-y+build.007.sha-5").value();
    EXPECT_EQ(v.major(), 1u);
    EXPECT_EQ(v.minor(), 4u);
    EXPECT_EQ(v.patch(), 2u);
    EXPECT_EQ(v.pre(), "beta.2.x-y");
    EXPECT_EQ(v.build(), "build.007.sha-5");
    EXPECT_EQ(v.text(), "1.4.2-beta.2.x-y+build.007.sha-5");
    EXPECT_EQ(Version::parse("18446744073709551615.0.0").value().major(), 18446744073709551615u);
}

TEST(Version, refuses_everything_semantic_versioning_does_not_allow)
{
    Refused const cases[] = {
        { "", "empty string" },
        { "1.0", "unexpected end of input after minor version number" },
        { "v1.0.0", "unexpected character 'v' while parsing major version number" },
        { "01.0.0", "invalid leading zero in major version number" },
        { "1.00.0", "invalid leading zero in minor version number" },
        { "1.0.0-01", "invalid leading zero in pre-release identifier" },
        { "1.0.0-", "empty identifier segment in pre-release identifier" },
        { "1.0.0-a..b", "empty identifier segment in pre-release identifier" },
        { "1.0.0+", "empty identifier segment in build metadata" },
        { "1.0.0+a_b", "unexpected character '_' after version" },
        { "1.0.0 ", "unexpected character ' ' after version" },
        { "1.0.0.0", "unexpected character '.' after version" },
        { "18446744073709551616.0.0", "value of major version number exceeds u64::MAX" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = Version::parse(c.text);
        ASSERT_FALSE(parsed);
        EXPECT_NE(parsed.error().find(c.reason), std::string::npos) << parsed.error();
    }
    // Leading zeros are allowed in build metadata, and numeric pre-release "0" is fine.
    EXPECT_TRUE(Version::parse("1.0.0-0+001"));
}

TEST(Version, orders_by_precedence_then_build_metadata)
{
    // Ascending, each strictly below the next.
    char const* const ascending[] = {
        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
        "1.0.0-rc.1", "1.0.0", "1.0.0+0", "1.0.0+1", "1.0.0+01", "1.0.0+2", "1.0.0+10", "1.0.0+a",
        "1.0.0+a.1", "1.0.0+b", "1.0.1", "1.2.0", "2.0.0",
    };
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
        auto a = Version::parse(ascending[i]).value();
        auto b = Version::parse(ascending[i + 1]).value();
        EXPECT_LT(a, b);
        EXPECT_GT(b, a);
        EXPECT_NE(a, b);
    }
    EXPECT_TRUE(base::precedence(Version::parse("1.0.0+a").value(), Version::parse("1.0.0+b").value()) == 0);
    EXPECT_EQ(Version::parse("1.0.0+a").value(), Version::parse("1.0.0+a").value());
}

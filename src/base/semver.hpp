// Semantic Versioning 2.0.0 versions: exact parsing, canonical text and a total order.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace base {

class Version {
public:
    Version() = default;
    Version(std::uint64_t major, std::uint64_t minor, std::uint64_t patch, std::string pre = {},
            std::string build = {});

    // Fails with a description of the fault ("invalid leading zero in minor version number").
    static tl::expected<Version, std::string> parse(std::string_view text);

    std::uint64_t major() const { return m_major; }
    std::uint64_t minor() const { return m_minor; }
    std::uint64_t patch() const { return m_patch; }
    std::string const& pre() const { return m_pre; }
    std::string const& build() const { return m_build; }

    std::string text() const;

    // Precedence first (numbers, then a pre-release below its release), then build metadata
    // as the last tie-break, so that distinct versions never compare equal.
    std::strong_ordering operator<=>(Version const& other) const;
    bool operator==(Version const& other) const = default;

private:
    std::uint64_t m_major = 0;
    std::uint64_t m_minor = 0;
    std::uint64_t m_patch = 0;
    std::string m_pre;
    std::string m_build;
};

// Semantic Versioning precedence alone: versions differing only in build metadata are equivalent.
std::strong_ordering precedence(Version const& a, Version const& b);

}

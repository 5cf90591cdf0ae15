#include "base/semver.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

namespace base {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_character(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), is_digit);
}

std::string describe_character(std::string_view text, std::size_t at)
{
    if (at >= text.size())
        return "unexpected end of input";
    return std::string("unexpected character '") + text[at] + "'";
}

class Parser {
public:
    explicit Parser(std::string_view text)
        : m_text(text)
    {
    }

    tl::expected<std::uint64_t, std::string> number(std::string_view what)
    {
        auto start = m_at;
        while (m_at < m_text.size() && is_digit(m_text[m_at]))
            ++m_at;
        if (m_at == start)
            return tl::make_unexpected(describe_character(m_text, m_at) + " while parsing " + std::string(what));
        auto digits = m_text.substr(start, m_at - start);
        if (digits.size() > 1 && digits[0] == '0')
            return tl::make_unexpected("invalid leading zero in " + std::string(what));
        std::uint64_t value = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc())
            return tl::make_unexpected("value of " + std::string(what) + " exceeds u64::MAX");
        return value;
    }

    bool take(char c)
    {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    // Dot-separated identifiers up to '+' or the end; numeric pre-release identifiers may not
    // carry leading zeros, build identifiers may.
    tl::expected<std::string, std::string> identifiers(std::string_view what, bool numeric_zero_rule)
    {
        auto start = m_at;
        while (true) {
            auto segment_start = m_at;
            while (m_at < m_text.size() && is_identifier_character(m_text[m_at]))
                ++m_at;
            auto segment = m_text.substr(segment_start, m_at - segment_start);
            if (segment.empty()) {
                if (m_at < m_text.size() && m_text[m_at] != '.' && m_text[m_at] != '+')
                    return tl::make_unexpected(describe_character(m_text, m_at) + " while parsing "
                                               + std::string(what));
                return tl::make_unexpected("empty identifier segment in " + std::string(what));
            }
            if (numeric_zero_rule && segment.size() > 1 && segment[0] == '0' && all_digits(segment))
                return tl::make_unexpected("invalid leading zero in " + std::string(what));
            if (!take('.'))
                break;
        }
        return std::string(m_text.substr(start, m_at - start));
    }

    bool at_end() const { return m_at == m_text.size(); }
    std::string unexpected() const { return describe_character(m_text, m_at); }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

std::vector<std::string_view> split(std::string_view s)
{
    std::vector<std::string_view> parts;
    if (s.empty())
        return parts;
    std::size_t start = 0;
    while (true) {
        auto dot = s.find('.', start);
        parts.push_back(s.substr(start, dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return parts;
}

// Numeric strings of any length compared by value; equal values fall back to the shorter text
// (only build metadata may have leading zeros, and "1" must still differ from "01").
std::strong_ordering compare_numeric(std::string_view a, std::string_view b)
{
    auto strip = [](std::string_view s) {
        auto first = s.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view {} : s.substr(first);
    };
    auto sa = strip(a), sb = strip(b);
    if (auto c = sa.size() <=> sb.size(); c != 0)
        return c;
    if (auto c = sa.compare(sb) <=> 0; c != 0)
        return c;
    return a.size() <=> b.size();
}

std::strong_ordering compare_identifiers(std::string_view a, std::string_view b)
{
    auto pa = split(a), pb = split(b);
    for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
        bool na = all_digits(pa[i]), nb = all_digits(pb[i]);
        std::strong_ordering c = std::strong_ordering::equal;
        if (na && nb)
            c = compare_numeric(pa[i], pb[i]);
        else if (na != nb)
            c = na ? std::strong_ordering::less : std::strong_ordering::greater;
        else
            c = pa[i].compare(pb[i]) <=> 0;
        if (c != 0)
            return c;
    }
    return pa.size() <=> pb.size();
}

}

Version::Version(std::uint64_t major, std::uint64_t minor, std::uint64_t patch, std::string pre,
                 std::string build)
    : m_major(major)
    , m_minor(minor)
    , m_patch(patch)
    , m_pre(std::move(pre))
    , m_build(std::move(build))
{
}

tl::expected<Version, std::string> Version::parse(std::string_view text)
{
    if (text.empty())
        return tl::make_unexpected("empty string, expected a semver version");
    Parser parser(text);
    Version version;
    version.m_major = TRY(parser.number("major version number"));
    if (!parser.take('.'))
        return tl::make_unexpected(parser.unexpected() + " after major version number");
    version.m_minor = TRY(parser.number("minor version number"));
    if (!parser.take('.'))
        return tl::make_unexpected(parser.unexpected() + " after minor version number");
    version.m_patch = TRY(parser.number("patch version number"));
    if (parser.take('-'))
        version.m_pre = TRY(parser.identifiers("pre-release identifier", true));
    if (parser.take('+'))
        version.m_build = TRY(parser.identifiers("build metadata", false));
    if (!parser.at_end())
        return tl::make_unexpected(parser.unexpected() + " after version");
    return version;
}

std::string Version::text() const
{
    auto text = std::to_string(m_major) + '.' + std::to_string(m_minor) + '.' + std::to_string(m_patch);
    if (!m_pre.empty())
        text += '-' + m_pre;
    if (!m_build.empty())
        text += '+' + m_build;
    return text;
}

std::strong_ordering precedence(Version const& a, Version const& b)
{
    if (auto c = a.major() <=> b.major(); c != 0)
        return c;
    if (auto c = a.minor() <=> b.minor(); c != 0)
        return c;
    if (auto c = a.patch() <=> b.patch(); c != 0)
        return c;
    // A release ranks above its own pre-releases.
    if (a.pre().empty() != b.pre().empty())
        return a.pre().empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    return compare_identifiers(a.pre(), b.pre());
}

std::strong_ordering Version::operator<=>(Version const& other) const
{
    if (auto c = precedence(*this, other); c != 0)
        return c;
    // No build metadata sorts below any build metadata.
    return compare_identifiers(m_build, other.m_build);
}

}

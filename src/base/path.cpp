#include "base/path.hpp"

#include <cstdint>

namespace base {

std::vector<std::string> components(fs::path const& path)
{
    std::vector<std::string> parts;
    auto const& text = path.native();
    std::size_t at = 0;
    if (!text.empty() && text[0] == '/') {
        parts.emplace_back("/");
        at = 1;
    }
    while (at <= text.size()) {
        auto end = text.find('/', at);
        if (end == std::string::npos)
            end = text.size();
        auto part = text.substr(at, end - at);
        // A leading "." of a relative path is kept, as it says "relative to here".
        bool keep_dot = part == "." && parts.empty();
        if (!part.empty() && (part != "." || keep_dot))
            parts.push_back(std::move(part));
        at = end + 1;
    }
    return parts;
}

bool same_path(fs::path const& a, fs::path const& b)
{
    return components(a) == components(b);
}

bool starts_with(fs::path const& path, fs::path const& prefix)
{
    auto whole = components(path);
    auto head = components(prefix);
    return head.size() <= whole.size() && std::equal(head.begin(), head.end(), whole.begin());
}

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 if invalid; `maximal` receives the length of
// the maximal subpart of an ill-formed sequence (at least 1).
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& maximal)
{
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::uint8_t b0 = byte(i);
    maximal = 1;
    if (b0 < 0x80)
        return 1;
    std::size_t need;
    std::uint8_t low = 0x80, high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        need = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        if (b0 == 0xE0)
            low = 0xA0;
        if (b0 == 0xED)
            high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        if (b0 == 0xF0)
            low = 0x90;
        if (b0 == 0xF4)
            high = 0x8F;
    } else
        return 0;
    for (std::size_t k = 1; k < need; ++k) {
        if (i + k >= s.size())
            return 0;
        std::uint8_t b = byte(i + k);
        std::uint8_t lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
        if (b < lo || b > hi)
            return 0;
        maximal = k + 1;
    }
    return need;
}

}

bool is_valid_utf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t maximal;
        auto n = sequence_length(bytes, i, maximal);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t maximal;
        auto n = sequence_length(bytes, i, maximal);
        if (n == 0) {
            text += "\xEF\xBF\xBD";
            i += maximal;
        } else {
            text.append(bytes.substr(i, n));
            i += n;
        }
    }
    return text;
}

std::string display(fs::path const& path)
{
    auto text = utf8_lossy(path.native());
    constexpr std::string_view unc = "\\\\?\\UNC\\";
    constexpr std::string_view verbatim = "\\\\?\\";
    if (text.starts_with(unc))
        return "\\\\" + text.substr(unc.size());
    if (text.starts_with(verbatim))
        return text.substr(verbatim.size());
    return text;
}

}

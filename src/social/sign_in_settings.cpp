#include "social/sign_in_settings.hpp"

#include <map>

namespace social {
namespace {

constexpr std::array<std::string_view, 5> keys { "product_id", "sandbox_id", "deployment_id", "client_id", "client_secret" };
constexpr std::size_t longest_value = 256;

std::string_view trim(std::string_view text)
{
    constexpr std::string_view blanks = " \t\n\r\f\v";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string_view unquote(std::string_view text)
{
    while (!text.empty() && text.front() == '"')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '"')
        text.remove_suffix(1);
    return text;
}

}

base::Result<SignInValues> parse_sign_in_settings(std::string_view text)
{
    std::map<std::string, std::string, std::less<>> pairs;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        pairs.insert_or_assign(std::string(trim(line.substr(0, equals))), std::string(unquote(trim(line.substr(equals + 1)))));
    }
    SignInValues values;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto found = pairs.find(keys[i]);
        if (found == pairs.end() || found->second.empty() || found->second.size() > longest_value)
            return base::fail(messages::configuration_incomplete);
        values[i] = found->second;
    }
    return values;
}

}

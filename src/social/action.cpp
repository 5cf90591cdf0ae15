#include "social/action.hpp"

#include <algorithm>
#include <array>

#include "base/json_value.hpp"

namespace social {
namespace {

constexpr std::array<std::pair<std::string_view, Op>, 10> operations { {
    { "snapshot", Op::snapshot },
    { "profile", Op::profile },
    { "search", Op::search },
    { "add", Op::add },
    { "respond", Op::respond },
    { "settings", Op::settings },
    { "notifications", Op::notifications },
    { "messages", Op::messages },
    { "send", Op::send },
    { "read", Op::read },
} };

using Reason = tl::unexpected<std::string>;

Reason invalid_type(Json const& value, std::string_view expected)
{
    return Reason("invalid type: " + base::describe_json(value) + ", expected " + std::string(expected));
}

// Reads the members of one operation, in the words a failed decoding uses.
class Fields {
public:
    explicit Fields(Json const& object)
        : m_object(object)
    {
    }

    tl::expected<Json const*, std::string> required(std::string_view key) const
    {
        auto found = m_object.find(key);
        if (found == m_object.end())
            return Reason("missing field `" + std::string(key) + "`");
        return &*found;
    }
    tl::expected<std::string, std::string> string(std::string_view key) const
    {
        auto const* value = TRY(required(key));
        if (!value->is_string())
            return invalid_type(*value, "a string");
        return value->get<std::string>();
    }
    tl::expected<bool, std::string> boolean(std::string_view key) const
    {
        auto const* value = TRY(required(key));
        if (!value->is_boolean())
            return invalid_type(*value, "a boolean");
        return value->get<bool>();
    }
    tl::expected<std::uint64_t, std::string> number(std::string_view key) const
    {
        return unsigned_number(*TRY(required(key)));
    }
    // Absent and null alike mean "not given".
    tl::expected<std::optional<std::uint64_t>, std::string> optional_number(std::string_view key) const
    {
        auto found = m_object.find(key);
        if (found == m_object.end() || found->is_null())
            return std::nullopt;
        return unsigned_number(*found);
    }

private:
    static tl::expected<std::uint64_t, std::string> unsigned_number(Json const& value)
    {
        if (!value.is_number_unsigned())
            return invalid_type(value, "u64");
        return value.get<std::uint64_t>();
    }

    Json const& m_object;
};

std::string unknown_operation(std::string_view op)
{
    std::string reason = "unknown variant `" + std::string(op) + "`, expected one of ";
    for (std::size_t i = 0; i < operations.size(); ++i)
        reason += (i ? ", `" : "`") + std::string(operations[i].first) + "`";
    return reason;
}

// Unicode white space, as a friend code typed with blanks may carry it.
bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a)
           || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// The target without white space and dashes. Page text is valid UTF-8; a stray byte counts as
// a character of its own.
std::string cleaned_target(std::string_view text)
{
    std::string cleaned;
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 1;
        if (i + length > text.size())
            length = 1;
        char32_t c = length == 1 ? lead : lead & (0x7f >> length);
        for (std::size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
        if (c != '-' && !is_white_space(c))
            cleaned.append(text.substr(i, length));
        i += length;
    }
    return cleaned;
}

bool is_ascii_alphanumeric(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

base::Result<std::string> profile_path(std::string const& target)
{
    auto cleaned = cleaned_target(target);
    if (cleaned.size() == 8 && std::all_of(cleaned.begin(), cleaned.end(), is_ascii_alphanumeric))
        return "/v1/profiles/" + cleaned;
    if (!is_player_identity(target))
        return base::fail(messages::invalid_identity);
    return "/v1/profiles/" + target;
}

base::Result<std::string> checked_identity(std::string const& id)
{
    if (!is_player_identity(id))
        return base::fail(messages::invalid_identity);
    return id;
}

}

tl::expected<Action, std::string> decode_action(Json const& value)
{
    if (!value.is_object())
        return invalid_type(value, "internally tagged enum Action");
    Fields fields(value);
    auto const* tag = TRY(fields.required("op"));
    if (!tag->is_string())
        return invalid_type(*tag, "variant identifier");
    auto name = tag->get<std::string>();
    auto known = std::find_if(operations.begin(), operations.end(), [&](auto const& entry) { return entry.first == name; });
    if (known == operations.end())
        return Reason(unknown_operation(name));

    Action action;
    action.op = known->second;
    switch (action.op) {
    case Op::snapshot:
    case Op::notifications: break;
    case Op::profile: action.target = TRY(fields.string("target")); break;
    case Op::search: action.query = TRY(fields.string("query")); break;
    case Op::add: action.code = TRY(fields.string("code")); break;
    case Op::respond:
        action.id = TRY(fields.string("id"));
        action.accept = TRY(fields.boolean("accept"));
        break;
    case Op::settings: action.settings = *TRY(fields.required("settings")); break;
    case Op::messages:
        action.id = TRY(fields.string("id"));
        action.before = TRY(fields.optional_number("before"));
        action.after = TRY(fields.optional_number("after"));
        break;
    case Op::send:
        action.id = TRY(fields.string("id"));
        action.body = TRY(fields.string("body"));
        action.nonce = TRY(fields.string("nonce"));
        break;
    case Op::read:
        action.id = TRY(fields.string("id"));
        action.through = TRY(fields.number("through"));
        break;
    }
    return action;
}

base::Result<ServiceCall> service_call(Action const& action)
{
    switch (action.op) {
    case Op::snapshot: return ServiceCall { Method::get, "/v1/friends?social=1", std::nullopt };
    case Op::profile: return ServiceCall { Method::get, TRY(profile_path(action.target)), std::nullopt };
    case Op::search: return ServiceCall { Method::get, "/v1/profiles/search?name=" + form_encode(action.query), std::nullopt };
    case Op::add: return ServiceCall { Method::post, "/v1/requests", Json { { "code", action.code } } };
    case Op::respond: {
        auto id = TRY(checked_identity(action.id));
        if (action.accept)
            return ServiceCall { Method::post, "/v1/friends/" + id + "/accept", std::nullopt };
        return ServiceCall { Method::del, "/v1/friends/" + id, std::nullopt };
    }
    case Op::settings: return ServiceCall { Method::put, "/v1/profile/settings", action.settings };
    case Op::notifications: return ServiceCall { Method::get, "/v1/launcher/notifications", std::nullopt };
    case Op::messages: {
        auto path = "/v1/messages/" + TRY(checked_identity(action.id));
        if (action.before)
            path += "?before=" + std::to_string(*action.before);
        else if (action.after)
            path += "?after=" + std::to_string(*action.after);
        return ServiceCall { Method::get, path, std::nullopt };
    }
    case Op::send:
        return ServiceCall { Method::post, "/v1/messages/" + TRY(checked_identity(action.id)),
                             Json { { "body", action.body }, { "nonce", action.nonce } } };
    case Op::read:
        return ServiceCall { Method::put, "/v1/messages/" + TRY(checked_identity(action.id)), Json { { "through", action.through } } };
    }
    return base::fail(messages::invalid_identity);
}

bool is_player_identity(std::string_view text)
{
    return text.size() == 32
           && std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string form_encode(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : text) {
        if (is_ascii_alphanumeric(static_cast<char>(c)) || c == '*' || c == '-' || c == '.' || c == '_')
            encoded += static_cast<char>(c);
        else if (c == ' ')
            encoded += '+';
        else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 0xf];
        }
    }
    return encoded;
}

}

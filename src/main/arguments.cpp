#include "main/arguments.hpp"

#include <array>

#include "base/json_value.hpp"

namespace launcher {
namespace {

constexpr std::array<std::pair<std::string_view, InstallationAction>, 5> actions { {
    { "location", InstallationAction::location },
    { "select", InstallationAction::select },
    { "repair", InstallationAction::repair },
    { "uninstall", InstallationAction::uninstall },
    { "latest", InstallationAction::latest },
} };

}

Json const* Arguments::find(std::string_view key) const
{
    if (!m_values.is_object())
        return nullptr;
    auto it = m_values.find(key);
    if (it == m_values.end() || it->is_null())
        return nullptr;
    return &*it;
}

base::Result<Json const*> Arguments::require(std::string_view key) const
{
    auto const* value = find(key);
    if (!value)
        return base::fail("command {} missing required key {}", { m_command, key });
    return value;
}

base::Message Arguments::invalid(std::string_view key, std::string_view reason) const
{
    return base::fill("invalid args `{}` for command `{}`: {}", { key, m_command, reason });
}

base::Message Arguments::invalid_type(std::string_view key, Json const& value, std::string_view expected) const
{
    return invalid(key, "invalid type: " + base::describe_json(value) + ", expected " + std::string(expected));
}

base::Result<std::string> Arguments::string(std::string_view key) const
{
    auto const* value = TRY(require(key));
    if (!value->is_string())
        return tl::make_unexpected(invalid_type(key, *value, "a string"));
    return value->get<std::string>();
}

base::Result<fs::path> Arguments::path(std::string_view key) const
{
    auto const* value = TRY(require(key));
    if (!value->is_string())
        return tl::make_unexpected(invalid_type(key, *value, "path string"));
    return fs::path(value->get<std::string>());
}

base::Result<std::optional<fs::path>> Arguments::optional_path(std::string_view key) const
{
    if (!find(key))
        return std::nullopt;
    return TRY(path(key));
}

base::Result<bool> Arguments::boolean(std::string_view key) const
{
    auto const* value = TRY(require(key));
    if (!value->is_boolean())
        return tl::make_unexpected(invalid_type(key, *value, "a boolean"));
    return value->get<bool>();
}

base::Result<std::optional<bool>> Arguments::optional_boolean(std::string_view key) const
{
    if (!find(key))
        return std::nullopt;
    return TRY(boolean(key));
}

base::Result<base::Version> Arguments::version(std::string_view key) const
{
    auto const* value = TRY(require(key));
    if (!value->is_string())
        return tl::make_unexpected(invalid_type(key, *value, "semver version"));
    auto version = base::Version::parse(value->get<std::string>());
    if (!version)
        return tl::make_unexpected(invalid(key, version.error()));
    return *version;
}

base::Result<std::optional<base::Version>> Arguments::optional_version(std::string_view key) const
{
    if (!find(key))
        return std::nullopt;
    return TRY(version(key));
}

base::Result<InstallationAction> Arguments::action(std::string_view key) const
{
    auto const* value = TRY(require(key));
    if (!value->is_string())
        return tl::make_unexpected(invalid_type(key, *value, "string or map"));
    auto text = value->get<std::string>();
    for (auto const& [name, action] : actions)
        if (name == text)
            return action;
    std::string expected = "one of ";
    for (std::size_t i = 0; i < actions.size(); ++i)
        expected += (i ? ", `" : "`") + std::string(actions[i].first) + "`";
    return tl::make_unexpected(invalid(key, "unknown variant `" + text + "`, expected " + expected));
}

base::Result<Json> Arguments::value(std::string_view key) const
{
    return *TRY(require(key));
}

}

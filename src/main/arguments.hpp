// Decoding of a command's JSON arguments, refusing a bad call before any work starts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "base/semver.hpp"

namespace launcher {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

enum class InstallationAction { location, select, repair, uninstall, latest };

class Arguments {
public:
    Arguments(std::string_view command, Json const& values)
        : m_command(command)
        , m_values(values)
    {
    }

    base::Result<std::string> string(std::string_view key) const;
    base::Result<fs::path> path(std::string_view key) const;
    base::Result<std::optional<fs::path>> optional_path(std::string_view key) const;
    base::Result<bool> boolean(std::string_view key) const;
    base::Result<std::optional<bool>> optional_boolean(std::string_view key) const;
    base::Result<base::Version> version(std::string_view key) const;
    base::Result<std::optional<base::Version>> optional_version(std::string_view key) const;
    base::Result<InstallationAction> action(std::string_view key) const;
    base::Result<Json> value(std::string_view key) const;
    // "invalid args `key` for command `name`: reason", the framework's argument error.
    base::Message invalid(std::string_view key, std::string_view reason) const;

private:
    // Present and not null, or nothing.
    Json const* find(std::string_view key) const;
    base::Result<Json const*> require(std::string_view key) const;
    base::Message invalid_type(std::string_view key, Json const& value, std::string_view expected) const;

    std::string_view m_command;
    Json const& m_values;
};

}

// The launcher's configuration: built in at compile time; developer builds may override it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/semver.hpp"

namespace launcher {

namespace fs = std::filesystem;

struct Settings {
    std::string identifier;
    std::string product_name;
    base::Version version;
    std::string download_base_url;
    std::string catalog_key;
    std::string update_endpoint;
    std::string update_key;
    std::string friends_base_url;
    // The sign-in helper's settings text, client secret included: never printed or logged.
    std::string friends_sign_in_settings;
    // Argument vectors with "{archive}", "{destination}" and "{app}" placeholders.
    std::vector<std::string> extract_command;
    std::vector<std::string> codesign_command;
    std::vector<std::string> policy_command;
    std::vector<std::string> update_extract_command;
    std::string update_platform;
};

namespace messages {
inline constexpr std::string_view cannot_read_settings = "Could not read the developer settings. {}";
}

Settings built_in_settings();

// Applies a JSON object of overrides; an unknown key is refused so that a typo is noticed.
base::Result<Settings> apply_overrides(Settings settings, std::string_view json);

// The built-in settings, plus in developer builds the file named by ELVARANE_LAUNCHER_SETTINGS.
base::Result<Settings> load_settings();

// Developer builds trust the local services' certificate the way curl does (CURL_CA_BUNDLE).
std::optional<fs::path> developer_ca_bundle();

}

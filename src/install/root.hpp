// The launcher root "<parent>/Elvarane", the choice of install location, build folder names and
// the registry rules that make a build current or pin it for Play.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "install/state.hpp"

namespace install {

inline constexpr std::string_view root_name = "Elvarane";
inline constexpr std::string_view marker_name = ".elvarane-launcher";
inline constexpr std::string_view marker_text = "elvarane-launcher/v1\n";
inline constexpr std::string_view local_build_name = "Local build";
// An empty folder inside a build moved under its name but not yet saved in the state file: a
// launcher killed in between leaves it, and the next operation knows the build for its own and
// unregistered. It is a folder, so a build that keeps it holds no extra file.
inline constexpr std::string_view uncommitted_mark = ".elvarane-uncommitted";

namespace messages {
inline constexpr std::string_view cannot_create_root = "Could not create the Elvarane folder. {}";
inline constexpr std::string_view cannot_check_location = "Could not check the install location. {}";
inline constexpr std::string_view irregular_root = "Choose an install location with a regular Elvarane folder.";
inline constexpr std::string_view foreign_root =
    "That location already contains an Elvarane folder. Choose another location.";
inline constexpr std::string_view cannot_mark_root = "Could not mark the Elvarane install folder. {}";
inline constexpr std::string_view cannot_open_location = "Could not open the install location. {}";
inline constexpr std::string_view choose_parent =
    "Choose the parent folder where the launcher should create its Elvarane folder.";
inline constexpr std::string_view cannot_save_location = "Could not save the install location. {}";
inline constexpr std::string_view cannot_create_location = "Could not create the install location. {}";
inline constexpr std::string_view cannot_activate = "Could not activate the installed build. {}";
inline constexpr std::string_view not_registered = "That installation is no longer registered.";
inline constexpr std::string_view cannot_select_latest = "Could not select Latest release. {}";
}

// True when `folder` holds a marker file whose content is exactly the marker text.
bool has_marker(fs::path const& folder);

Result<void> prepare_root(fs::path const& root);
Result<void> set_location(fs::path const& state_path, fs::path const& chosen);
Result<fs::path> install_parent(fs::path const& requested);

std::optional<base::Version> installed_version(Installed const& build);
std::string install_name(Installed const& build);

// Registers `build` as the newest entry and the current build, and saves.
Result<void> activate(fs::path const& state_path, Installed const& build, Library library);
Result<void> select_installed(fs::path const& state_path, fs::path const& build);
Result<void> select_latest(fs::path const& state_path);

}

// Moving a build folder aside before it is deleted or replaced. The launcher never deletes a
// build in place: it checks that the folder is one it made and holds only its recorded files,
// moves it into "<root>/uninstall-XXXXXX/game", saves the state file, and only then deletes it.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "install/state.hpp"
#include "platform/files.hpp"

namespace install {

inline constexpr std::string_view quarantine_prefix = "uninstall-";
inline constexpr std::string_view staging_prefix = "build-";
inline constexpr std::string_view quarantined_name = "game";

namespace messages {
inline constexpr std::string_view outside_root = "This installation is outside the managed Elvarane folder.";
inline constexpr std::string_view cannot_check_installation = "Could not check the game installation. {}";
inline constexpr std::string_view cannot_prepare_uninstall = "Could not prepare the uninstall. {}";
inline constexpr std::string_view cannot_move_aside =
    "Could not remove the game installation. Close any programs using its files. {}";
inline constexpr std::string_view cannot_check_files = "Could not check the installed files. {}";
inline constexpr std::string_view linked_entry =
    "The installation contains a linked file or folder. Move it out before uninstalling.";
inline constexpr std::string_view extra_files = "The installation contains extra files. Move them out before continuing.";
inline constexpr std::string_view cannot_restore = "Could not restore the original installation. Its files are at {}. {}";
}

// A quarantine folder: deleted with its content when dropped, kept on disk once released.
using Quarantine = platform::OwnedFolder;

inline fs::path quarantined_game(Quarantine const& quarantine) { return quarantine.path() / quarantined_name; }

// True for the names a build folder of `build` may have: its install name, that name numbered
// " (2)", " (3)", … as new installs are given on collisions, or a staging name.
bool recognised_name(Installed const& build, std::string_view name);

// Moves the build's folder aside into a new quarantine folder in `root`. Nothing when the folder
// no longer exists. A folder that is not a recognised build folder is left where it is.
Result<std::optional<Quarantine>> quarantine_build(Installed const& build, fs::path const& root);

// Moves the quarantined build back to `build_folder` and deletes the emptied quarantine folder.
// On failure the quarantine stays on disk and the message names where the files are.
Result<void> restore_quarantine(std::optional<Quarantine>& quarantine, fs::path const& build_folder);

// Refuses links, special files and regular files whose path relative to `base` is not in
// `allowed`, anywhere below `folder`. Folders need not be recorded.
Result<void> check_uninstall_files(fs::path const& base, fs::path const& folder, std::set<std::string> const& allowed);

// The recorded files of a build as the relative paths `check_uninstall_files` takes.
std::set<std::string> recorded_paths(Installed const& build);

}

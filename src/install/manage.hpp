// The player's repair and uninstall of a registered build.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/progress.hpp"
#include "base/result.hpp"
#include "install/downloads.hpp"

namespace install {

namespace messages {
inline constexpr std::string_view no_release_version = "The installed release has no version.";
inline constexpr std::string_view cannot_replace_files = "Could not replace the installed files. {}";
inline constexpr std::string_view repaired_not_cleared =
    "The version was repaired, but the old game files could not be cleared. {}";
inline constexpr std::string_view cannot_save_repair_backup = "Could not save the repair. The backup is at {}. {} {}";
inline constexpr std::string_view cannot_save_repair = "Could not save the repair. {}";
inline constexpr std::string_view cannot_save_uninstall_or_restore =
    "Could not save the uninstall or restore the original location. The installation is at {}. {} {}";
inline constexpr std::string_view cannot_save_uninstall = "Could not save the uninstall. {}";
inline constexpr std::string_view removed_not_cleared =
    "The version was removed from the library, but the launcher could not clear all its files at {}. {}";
}

// Rebuilds a build from its origin (its catalog's full package, or its export folder) and puts
// the new files in place of the old ones; the entry keeps its place, folder, version and flag.
Result<void> repair_installed(fs::path const& state_path, fs::path const& build, fs::path const& patch_tool,
                              base::ProgressSink const& progress, DownloadServices const& services);

// Removes a build from the disk and from the state file.
Result<void> uninstall(fs::path const& state_path, fs::path const& build);

}

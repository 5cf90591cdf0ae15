// Installing a build: reuse an identical healthy one, or stage, unpack, verify and commit a new one.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "base/result.hpp"
#include "base/semver.hpp"
#include "install/state.hpp"
#include "install/unpack.hpp"
#include "platform/files.hpp"
#include "platform/staging.hpp"

namespace install {

namespace messages {
inline constexpr std::string_view cannot_open_export = "Could not open the game export folder. {}";
inline constexpr std::string_view nested_export = "Choose an install location separate from the original export.";
inline constexpr std::string_view cannot_check_install_folder = "Could not check the install folder. {}";
inline constexpr std::string_view cannot_finish = "Could not finish installing Elvarane. {}";
inline constexpr std::string_view staged_left_at = "{} The staged installation is at {}. {}";
}

namespace methods {
inline constexpr std::string_view cached = "cached";
inline constexpr std::string_view full = "full";
inline constexpr std::string_view download = "download";
inline constexpr std::string_view download_patch = "download_patch";
}

// How an install obtained its build.
struct Report {
    std::string_view method;
    std::uint64_t patch_bytes = 0;
    std::uint64_t full_bytes = 0;

    bool operator==(Report const&) const = default;
};

std::uint64_t total_bytes(std::vector<GameFile> const& files);

// Moves the staged build to its version-named folder and registers it as current. If
// registering fails, the build goes back to the staging folder, which its owner then deletes.
// Answers the record as registered, with its final build folder.
Result<Installed> commit_new_install(fs::path const& state_path, Installed record, Library library,
                                platform::OwnedFolder& staging);

struct DeployRequest {
    fs::path export_folder;
    fs::path parent; // as requested; created and made canonical here
    fs::path state_path;
    std::optional<base::Version> version;
    bool reuse = false;
};

Result<std::pair<Installed, Report>> deploy(DeployRequest const& request, SystemTools const& tools);

// An archive release: its export folder and version; repair installs a fresh copy.
Result<Report> install_release(fs::path const& export_folder, base::Version const& version, fs::path const& parent,
                               fs::path const& state_path, bool repair, SystemTools const& tools);

}

// An archive folder of exported builds, one sub-folder per game version.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/semver.hpp"

namespace archive {

namespace fs = std::filesystem;

namespace messages {
inline constexpr std::string_view cannot_open_archive = "Could not open the game archive folder. {}";
}

struct Release {
    base::Version version;
    fs::path path; // the sub-folder, below the archive folder's canonical path
};

// Every sub-folder named exactly as a version that holds the game archive, highest version first.
base::Result<std::vector<Release>> releases(fs::path const& folder);

}

// The folder a build is put together in before it moves into place: installing copies an export
// into one, the patch tool writes the patched build into one.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.hpp"
#include "platform/files.hpp"

namespace platform {

namespace messages {
inline constexpr std::string_view cannot_stage_files = "Could not stage the game files. {}";
}

// A new "build-XXXXXX" folder in the launcher root, deleted when dropped uncommitted.
base::Result<OwnedFolder> stage(std::filesystem::path const& root);

}

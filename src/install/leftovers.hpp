// What a launcher killed in the middle of an install, repair or uninstall leaves in its roots.
#pragma once

#include <filesystem>
#include <optional>

#include "install/state.hpp"

namespace install {

// Run under the single-operation lock before anything changes installations. In every launcher
// root of `library` and in `root`: a quarantined build whose registered folder is missing goes
// back there when its files are exactly the recorded ones (the change that moved it aside was
// never saved); every other staging, download work or quarantine folder is deleted. Registered builds
// and anything that is not such a folder directly inside a root are never touched. Clearing is
// best effort: what cannot be cleared now is tried again by the next operation.
void clear_leftovers(Library const& library, std::optional<fs::path> const& root = std::nullopt);

}

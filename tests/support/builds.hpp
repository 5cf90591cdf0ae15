// Small registered builds made by hand: the six files every build needs, recorded with their
// real sizes and digests, so quick and deep verification pass without unpacking anything.
#pragma once

#include <filesystem>
#include <string>

#include "install/state.hpp"

namespace testing_support {

namespace fs = std::filesystem;

// A launcher root with its marker below `parent`.
fs::path make_root(fs::path const& parent);

// A healthy build of `version` (none: a local build) in the folder `name` of <parent>/Elvarane.
install::Installed make_build(fs::path const& parent, std::string const& name, std::string const& version);

}

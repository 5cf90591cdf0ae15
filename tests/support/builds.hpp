// Small registered builds made by hand: the six files every build needs, recorded with their
// real sizes and digests, so quick and deep verification pass without unpacking anything.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "install/state.hpp"
#include "install/verify.hpp"

namespace testing_support {

namespace fs = std::filesystem;

// A launcher root with its marker below `parent`.
fs::path make_root(fs::path const& parent);

// A healthy build of `version` (none: a local build) in the folder `name` of <parent>/Elvarane.
install::Installed make_build(fs::path const& parent, std::string const& name, std::string const& version);

// Every build of `library` passes verification at `depth`, and `root` holds nothing but those
// builds and its marker.
void expect_only_healthy_builds(install::Library const& library, fs::path const& root, install::Depth depth);

// The quarantine folders ("uninstall-…") in `root`, by name.
std::vector<std::string> quarantines_in(fs::path const& root);

// `message` with "{q}" standing for the one quarantine folder in `root`; a failure of the calling
// test when there is not exactly one.
std::string naming_quarantine(std::string message, fs::path const& root);

}

// What the dev kit makes for tests is the same for the same inputs, and every test runs in a process
// of its own: without a store the suites made the same few dozen demo exports and releases again in
// every process that asked (a demo export alone starts some twenty programs). Each is made once per
// build folder, kept under a key that covers all it is made from, the dev kit's own scripts
// included, and copied from the store after that.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

namespace fs = std::filesystem;

// A key over `parts`: texts as they are, and every file and folder below each of `folders` (names,
// kinds, permissions and contents), so that a changed input is a new key.
std::string key_of(std::vector<std::string> const& parts, std::vector<fs::path> const& folders = {});

// The stored folder of `key`. A key not stored yet is made first: `make` writes into an empty
// folder, which is stored only once `make` returns. Test processes running side by side may make
// the same key at once; either result is kept, and both are alike.
fs::path made_once(std::string const& key, std::function<void(fs::path const& folder)> const& make);

// Copies what is below `from` into `to`, creating folders and replacing files of the same name.
void copy_into(fs::path const& from, fs::path const& to);

}

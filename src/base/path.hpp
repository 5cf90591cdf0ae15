// Paths as the user and the state file see them: compared component by component, shown as text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace base {

namespace fs = std::filesystem;

// The components of a path as written, without touching the disk: repeated separators and
// "." components after the first are dropped, and a trailing separator does not count.
std::vector<std::string> components(fs::path const& path);

// True when both paths name the same thing component by component ("a/b" and "a//b/" agree).
bool same_path(fs::path const& a, fs::path const& b);

// True when `path` lies below or at `prefix`, by components.
bool starts_with(fs::path const& path, fs::path const& prefix);

// The path for the user: its bytes read as UTF-8 with invalid sequences replaced by U+FFFD,
// and Windows' verbatim prefixes removed.
std::string display(fs::path const& path);

bool is_valid_utf8(std::string_view bytes);

// Each maximal invalid subpart becomes one U+FFFD, as the Unicode standard recommends.
std::string utf8_lossy(std::string_view bytes);

}

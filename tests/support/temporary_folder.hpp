// A test's own folder, deleted with everything in it when the test ends.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

namespace fs = std::filesystem;

class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(TemporaryFolder const&) = delete;
    TemporaryFolder& operator=(TemporaryFolder const&) = delete;

    fs::path const& path() const { return m_path; }
    fs::path operator/(fs::path const& relative) const { return m_path / relative; }

private:
    fs::path m_path;
};

void write_file(fs::path const& path, std::string_view bytes);
// The names in a folder, sorted.
std::vector<std::string> names_in(fs::path const& folder);
// Whether `folder` holds an entry whose name starts with `prefix` (and, when given, holds `inside`).
bool has_entry(fs::path const& folder, std::string_view prefix, fs::path const& inside = {});
std::string read_file(fs::path const& path);

}

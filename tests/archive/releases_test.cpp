#include <gtest/gtest.h>

#include "archive/releases.hpp"
#include "support/temporary_folder.hpp"

using testing_support::TemporaryFolder;
using testing_support::write_file;
namespace fs = std::filesystem;

namespace {

void release(fs::path const& folder) { write_file(folder / "Elvarane-macOS-notarized.zip", "zip"); }

}

TEST(ArchiveReleases, lists_valid_release_folders_highest_first)
{
    TemporaryFolder archive;
    for (auto name : { "0.5.0-alpha", "0.4.2-alpha", "0.5.0", "0.5.0+build.2" })
        release(archive / name);
    // Everything below is skipped.
    for (auto name : { "v1.0.0", "01.2.3", "1.0.0 ", "notes" })
        release(archive / name);
    fs::create_directories(archive / "2.0.0");                          // no game archive
    fs::create_directories(archive / "2.1.0" / "Elvarane-macOS-notarized.zip"); // a folder, not a file
    write_file(archive / "real.zip", "zip");
    fs::create_directories(archive / "2.2.0");
    fs::create_symlink(archive / "real.zip", archive / "2.2.0" / "Elvarane-macOS-notarized.zip");
    fs::create_directory_symlink(archive / "0.5.0", archive / "3.0.0"); // a link to a valid build
    write_file(archive / "4.0.0", "a plain file");

    fs::create_directory_symlink(archive.path(), archive / ".." / (archive.path().filename().string() + "-link"));
    auto via_link = archive.path().parent_path() / (archive.path().filename().string() + "-link");
    auto releases = archive::releases(via_link);
    fs::remove(via_link);
    ASSERT_TRUE(releases) << releases.error();
    std::vector<std::string> listed;
    for (auto const& r : *releases) {
        listed.push_back(r.version.text());
        EXPECT_EQ(r.path, archive / r.version.text()); // below the canonical archive folder
    }
    EXPECT_EQ(listed, (std::vector<std::string> { "0.5.0+build.2", "0.5.0", "0.5.0-alpha", "0.4.2-alpha" }));
}

TEST(ArchiveReleases, an_empty_folder_is_no_error_and_a_missing_one_is)
{
    TemporaryFolder archive;
    EXPECT_TRUE(archive::releases(archive.path()).value().empty());
    auto missing = archive::releases(archive / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Could not open the game archive folder. No such file or directory");
}

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "install/root.hpp"
#include "support/temporary_folder.hpp"

using testing_support::read_file;
using testing_support::TemporaryFolder;
using testing_support::write_file;
namespace fs = std::filesystem;

namespace {

constexpr char marker[] = "elvarane-launcher/v1\n";

}

TEST(PrepareRoot, creates_adopts_or_refuses_the_elvarane_folder)
{
    struct Case {
        char const* why;
        std::function<void(fs::path const& root)> arrange;
        char const* error; // nullptr: succeeds and leaves the exact marker
    } const cases[] = {
        { "no folder yet", [](fs::path const&) {}, nullptr },
        { "an empty folder is adopted", [](fs::path const& root) { fs::create_directory(root); }, nullptr },
        { "a marked folder with builds",
          [](fs::path const& root) {
              write_file(root / ".elvarane-launcher", marker);
              write_file(root / "1.0.0" / "x", "x");
          },
          nullptr },
        { "a stray file", [](fs::path const& root) { write_file(root / "notes.txt", "x"); },
          "That location already contains an Elvarane folder. Choose another location." },
        { "a marker without its line feed",
          [](fs::path const& root) {
              write_file(root / ".elvarane-launcher", "elvarane-launcher/v1");
          },
          "That location already contains an Elvarane folder. Choose another location." },
        { "a marker with more after it",
          [](fs::path const& root) { write_file(root / ".elvarane-launcher", std::string(marker) + "x"); },
          "That location already contains an Elvarane folder. Choose another location." },
        { "a file named Elvarane", [](fs::path const& root) { write_file(root, "x"); },
          "Choose an install location with a regular Elvarane folder." },
        { "a link to a marked folder",
          [](fs::path const& root) {
              write_file(root.parent_path() / "real" / ".elvarane-launcher", marker);
              fs::create_directory_symlink(root.parent_path() / "real", root);
          },
          "Choose an install location with a regular Elvarane folder." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        TemporaryFolder folder;
        auto root = folder / "Elvarane";
        c.arrange(root);
        auto result = install::prepare_root(root);
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.error);
        } else {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(read_file(root / ".elvarane-launcher"), marker);
        }
    }
}

TEST(PrepareRoot, reports_a_root_it_cannot_create)
{
    TemporaryFolder folder;
    auto result = install::prepare_root(folder / "missing-parent" / "Elvarane");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Could not create the Elvarane folder. ")) << result.error();
}

TEST(SetLocation, stores_the_canonical_folder_and_refuses_places_inside_a_root)
{
    TemporaryFolder folder;
    auto state = folder / "data" / "install.json";
    fs::create_directories(folder / "Games" / "Elvarane" / "1.0.0");
    write_file(folder / "Games" / "Elvarane" / ".elvarane-launcher", marker);
    fs::create_directory_symlink(folder / "Games", folder / "link");
    write_file(folder / "file", "x");

    auto refused = "Choose the parent folder where the launcher should create its Elvarane folder.";
    EXPECT_EQ(install::set_location(state, folder / "Games" / "Elvarane").error(), refused);
    EXPECT_EQ(install::set_location(state, folder / "Games" / "Elvarane" / "1.0.0").error(), refused);
    EXPECT_EQ(install::set_location(state, folder / "file").error(), refused);
    EXPECT_TRUE(install::set_location(state, folder / "missing").error().starts_with(
        "Could not open the install location. "));
    EXPECT_FALSE(fs::exists(state));

    ASSERT_TRUE(install::set_location(state, folder / "link"));
    EXPECT_EQ(install::load(state).value().preferred_parent, folder / "Games");
    EXPECT_FALSE(fs::exists(folder / "link" / "Elvarane" / "x")); // nothing was created
}

TEST(InstallParent, creates_the_folder_and_answers_its_canonical_path)
{
    TemporaryFolder folder;
    fs::create_directory_symlink(folder.path(), folder / "link");
    EXPECT_EQ(install::install_parent(folder / "link" / "a" / "b").value(), folder / "a" / "b");
    write_file(folder / "file", "x");
    EXPECT_TRUE(install::install_parent(folder / "file" / "a").error().starts_with(
        "Could not create the install location. "));
}

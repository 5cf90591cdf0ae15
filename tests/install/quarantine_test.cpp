#include <gtest/gtest.h>

#include <sys/stat.h>

#include "install/quarantine.hpp"
#include "install/root.hpp"
#include "support/builds.hpp"
#include "support/temporary_folder.hpp"

using namespace install;
using testing_support::make_build;
using testing_support::names_in;
using testing_support::TemporaryFolder;
using testing_support::write_file;
namespace fs = std::filesystem;

namespace {

// Every path below `folder` with its kind, to show that a refusal moved nothing.
std::vector<std::string> tree(fs::path const& folder)
{
    std::vector<std::string> entries;
    for (auto const& entry : fs::recursive_directory_iterator(folder))
        entries.push_back(entry.path().lexically_relative(folder).string() + ":"
                          + std::to_string(static_cast<int>(entry.symlink_status().type())));
    std::sort(entries.begin(), entries.end());
    return entries;
}

struct QuarantineCase {
    std::string_view why;
    std::function<void(Installed&, fs::path const& root)> change;
    std::string_view message; // empty: the build is quarantined
};

}

TEST(RecognisedBuildFolder, accepts_the_install_name_its_numbered_forms_and_staging_names)
{
    Installed build;
    build.version = base::Version(1, 0, 0);
    struct Case {
        std::string_view name;
        bool recognised;
    };
    Case const cases[] = {
        { "1.0.0", true },          { "1.0.0 (2)", true },         { "1.0.0 (4294967295)", true },
        { "build-x7Yz01", true },   { "build-", true },            { "1.0.0 (1)", false },
        { "1.0.0 (0)", false },     { "1.0.0 (4294967296)", false }, { "1.0.0 (+2)", false },
        { "1.0.0 (-2)", false },    { "1.0.0 ()", false },         { "1.0.0 (2", false },
        { "1.0.0(2)", false },      { "1.0.0 (2) ", false },       { "1.0.1", false },
        { "Local build", false },   { "uninstall-abc123", false }, { "1.0.0 (2x)", false },
        { "\xff" "1.0.0", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recognised_name(build, c.name), c.recognised);
    }
    build.version.reset();
    EXPECT_TRUE(recognised_name(build, "Local build (3)"));
    EXPECT_FALSE(recognised_name(build, "1.0.0"));
}

TEST(Quarantine, refuses_any_folder_that_is_not_a_recognised_build_and_moves_nothing)
{
    QuarantineCase const cases[] = {
        { "an extra file deep inside", [](Installed& b, fs::path const&) {
              write_file(b.build / "Elvarane.app" / "Contents" / "screenshot.png", "x"); },
          messages::extra_files },
        { "an extra file at the top", [](Installed& b, fs::path const&) { write_file(b.build / "notes.txt", "x"); },
          messages::extra_files },
        { "a pipe", [](Installed& b, fs::path const&) { ::mkfifo((b.build / "pipe").c_str(), 0600); },
          messages::extra_files },
        { "a link to a recorded file", [](Installed& b, fs::path const&) {
              fs::create_symlink("Info.plist", b.build / "Elvarane.app" / "Contents" / "Link.plist"); },
          messages::linked_entry },
        { "a link to a folder outside", [](Installed& b, fs::path const& root) {
              fs::create_symlink(root.parent_path(), b.build / "Elvarane.app" / "outside"); },
          messages::linked_entry },
        { "a dangling link", [](Installed& b, fs::path const&) { fs::create_symlink("nowhere", b.build / "gone"); },
          messages::linked_entry },
        { "a renamed folder", [](Installed& b, fs::path const& root) {
              fs::rename(b.build, root / "mine");
              b.build = root / "mine"; },
          messages::outside_root },
        { "a folder beside the root", [](Installed& b, fs::path const& root) {
              fs::rename(b.build, root.parent_path() / "1.0.0");
              b.build = root.parent_path() / "1.0.0"; },
          messages::outside_root },
        { "the build folder is a link", [](Installed& b, fs::path const& root) {
              fs::rename(b.build, root / "build-real00");
              fs::create_symlink("build-real00", b.build); },
          messages::outside_root },
        { "the root lost its marker", [](Installed&, fs::path const& root) {
              write_file(root / marker_name, "elvarane-launcher/v1"); },
          messages::outside_root },
        { "a file where the folder was", [](Installed& b, fs::path const&) {
              fs::remove_all(b.build);
              write_file(b.build, "x"); },
          messages::outside_root },
        { "an extra empty folder is allowed", [](Installed& b, fs::path const&) {
              fs::create_directories(b.build / "Elvarane.app" / "Contents" / "Empty"); },
          "" },
        { "a recorded file that is missing is allowed", [](Installed& b, fs::path const&) {
              fs::remove(b.build / "Elvarane.app" / "Contents" / "Info.plist"); },
          "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        TemporaryFolder folder;
        auto build = make_build(folder / "Games", "1.0.0", "1.0.0");
        auto root = folder / "Games" / "Elvarane";
        c.change(build, root);
        auto before = tree(folder.path());
        auto moved = quarantine_build(build, root);
        if (!c.message.empty()) {
            ASSERT_FALSE(moved);
            EXPECT_EQ(moved.error(), c.message);
            EXPECT_EQ(tree(folder.path()), before);
            continue;
        }
        ASSERT_TRUE(moved) << moved.error();
        ASSERT_TRUE(*moved);
        auto quarantine = (*moved)->path();
        EXPECT_EQ(quarantine.parent_path(), root);
        EXPECT_TRUE(quarantine.filename().string().starts_with("uninstall-"));
        EXPECT_EQ(quarantine.filename().string().size(), 16u);
        EXPECT_FALSE(fs::exists(build.build));
        EXPECT_TRUE(fs::is_regular_file(quarantine / "game" / "Elvarane-macOS-notarized.zip"));
        moved->reset(); // dropping the quarantine deletes it
        EXPECT_EQ(names_in(root), std::vector<std::string> { ".elvarane-launcher" });
    }
}

TEST(Quarantine, finds_nothing_to_move_when_the_folder_is_gone_and_restores_or_names_the_files)
{
    TemporaryFolder folder;
    auto build = make_build(folder / "Games", "1.0.0", "1.0.0");
    auto root = folder / "Games" / "Elvarane";

    auto moved = quarantine_build(build, root).value();
    ASSERT_TRUE(moved);
    ASSERT_TRUE(restore_quarantine(moved, build.build));
    EXPECT_FALSE(moved);
    EXPECT_EQ(names_in(root), (std::vector<std::string> { ".elvarane-launcher", "1.0.0" }));

    // Something now stands where the build was: the files stay in the quarantine, named.
    moved = quarantine_build(build, root).value();
    auto game = (*moved).path() / "game";
    write_file(build.build / "new", "x");
    auto restored = restore_quarantine(moved, build.build);
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error(), "Could not restore the original installation. Its files are at " + game.string()
                                    + ". Directory not empty");
    EXPECT_TRUE(fs::is_directory(game));

    fs::remove_all(build.build);
    std::optional<Quarantine> none;
    EXPECT_TRUE(restore_quarantine(none, build.build));
    EXPECT_FALSE(quarantine_build(build, root).value());
}

#include <gtest/gtest.h>

#include <cerrno>

#include "install/manage.hpp"
#include "install/quarantine.hpp"
#include "install/root.hpp"
#include "platform/changes.hpp"
#include "support/builds.hpp"
#include "support/install_folders.hpp"
#include "support/temporary_folder.hpp"

using namespace install;
using testing_support::make_build;
using testing_support::names_in;
using testing_support::read_file;
using testing_support::write_file;
namespace fs = std::filesystem;

namespace {

// Three registered builds, 1.0.0, 1.1.0 and 1.2.0 (current), in that order of activation.
struct Uninstalling : testing_support::InstallFolders {
    std::vector<Installed> builds;

    void SetUp() override
    {
        for (auto version : { "1.0.0", "1.1.0", "1.2.0" }) {
            builds.push_back(make_build(games, version, version));
            ASSERT_TRUE(activate(state, builds.back(), load(state).value()));
        }
    }

    void damage(Installed const& build) { write_file(build.build / build.files.front().relative, "short"); }
};

}

TEST_F(Uninstalling, the_newest_remaining_healthy_build_becomes_current)
{
    struct Case {
        std::string_view why;
        std::vector<std::size_t> damaged;
        std::optional<std::size_t> current;
    };
    Case const cases[] = {
        { "the newest remaining is healthy", {}, 1 },
        { "the newest remaining is damaged", { 1 }, 0 },
        { "none is healthy", { 0, 1 }, std::nullopt },
    };
    auto original = read_file(state);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        write_file(state, original);
        builds[2] = make_build(games, "1.2.0", "1.2.0");
        for (auto index : c.damaged)
            damage(builds[index]);
        ASSERT_TRUE(uninstall(state, builds[2].build));
        auto library = load(state).value();
        ASSERT_EQ(library.versions.size(), 2u);
        EXPECT_EQ(library.current ? std::optional(library.current->build) : std::nullopt,
                  c.current ? std::optional(builds[*c.current].build) : std::nullopt);
        EXPECT_EQ(library.preferred_parent, games);
        EXPECT_EQ(names_in(root), (std::vector<std::string> { ".elvarane-launcher", "1.0.0", "1.1.0" }));
        for (auto index : c.damaged)
            builds[index] = make_build(games, builds[index].build.filename(), builds[index].version->text());
    }
}

TEST_F(Uninstalling, clears_the_pinned_build_only_when_it_is_the_one_removed)
{
    ASSERT_TRUE(select_installed(state, builds[1].build));
    ASSERT_TRUE(uninstall(state, builds[0].build));
    EXPECT_EQ(load(state).value().play_target, builds[1].build);
    ASSERT_TRUE(uninstall(state, builds[1].build));
    auto library = load(state).value();
    EXPECT_FALSE(library.play_target);
    EXPECT_EQ(library.current->build, builds[2].build);

    // A folder deleted by hand: only the record goes; the root and its marker always stay.
    fs::remove_all(builds[2].build);
    ASSERT_TRUE(uninstall(state, builds[2].build));
    library = load(state).value();
    EXPECT_TRUE(library.versions.empty());
    EXPECT_FALSE(library.current);
    EXPECT_EQ(names_in(root), std::vector<std::string> { ".elvarane-launcher" });
}

TEST_F(Uninstalling, a_refused_uninstall_changes_neither_the_record_nor_the_folders)
{
    auto before = read_file(state);
    write_file(builds[1].build / "Elvarane.app" / "screenshot.png", "x");
    EXPECT_EQ(uninstall(state, builds[1].build).error(), messages::extra_files);
    EXPECT_EQ(uninstall(state, folder / "Games" / "Elvarane" / "2.0.0").error(),
              "That installation is no longer registered.");
    EXPECT_EQ(read_file(state), before);
    EXPECT_EQ(names_in(root), (std::vector<std::string> { ".elvarane-launcher", "1.0.0", "1.1.0", "1.2.0" }));
    EXPECT_TRUE(fs::exists(builds[1].build / "Elvarane.app" / "screenshot.png"));
}

// The changes of an uninstall, in order: 1 the quarantine folder, 2 the move aside, 3 to 5 the
// state file's write, flush and rename, then 6 the quarantine's deletion (or the move back).
TEST_F(Uninstalling, every_failure_after_the_move_says_where_the_files_are)
{
    struct Case {
        std::string_view why;
        std::uint64_t nth;
        std::uint64_t count;
        std::string message; // "{q}" stands for the quarantine folder
        bool saved;
        bool build_in_place;
    };
    Case const cases[] = {
        { "saving fails", 3, 1, "Could not save the uninstall. Input/output error", false, true },
        { "saving and moving back fail", 3, 2,
          "Could not save the uninstall or restore the original location. The installation is at {q}/game. "
          "Input/output error Input/output error",
          false, false },
        { "deleting the files fails", 6, 1,
          "The version was removed from the library, but the launcher could not clear all its files at {q}. "
          "Input/output error",
          true, false },
    };
    auto original = read_file(state);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        write_file(state, original);
        platform::arm_fault(c.nth, EIO, c.count);
        auto result = uninstall(state, builds[1].build);
        platform::disarm_fault();
        ASSERT_FALSE(result);
        auto quarantines = testing_support::quarantines_in(root);
        auto expected = testing_support::naming_quarantine(c.message, root);
        if (c.message.find("{q}") == std::string::npos) {
            EXPECT_TRUE(quarantines.empty());
        }
        EXPECT_EQ(result.error(), expected);
        EXPECT_EQ(read_file(state) == original, !c.saved);
        EXPECT_EQ(fs::exists(builds[1].build), c.build_in_place);
        for (auto const& name : quarantines)
            fs::remove_all(root / name);
        if (!c.build_in_place)
            builds[1] = make_build(games, "1.1.0", "1.1.0");
    }
}

#include <gtest/gtest.h>

#include "install/deploy.hpp"
#include "install/root.hpp"
#include "install/verify.hpp"
#include "support/demo.hpp"
#include "support/temporary_folder.hpp"

using namespace install;
using testing_support::DemoOptions;
using testing_support::dev_tools;
using testing_support::make_demo_export;
using testing_support::names_in;
using testing_support::TemporaryFolder;
using testing_support::write_file;
namespace fs = std::filesystem;

namespace {

struct Deployment : ::testing::Test {
    TemporaryFolder folder;
    fs::path state = folder / "data" / "install.json";
    fs::path games = folder / "Games";
    fs::path archive = folder / "archive";

    std::pair<Installed, Report> deploy_ok(fs::path const& source, std::optional<std::string> version = {},
                                           bool reuse = false)
    {
        std::optional<base::Version> parsed;
        if (version)
            parsed = base::Version::parse(*version).value();
        auto result = deploy({ source, games, state, parsed, reuse }, dev_tools());
        EXPECT_TRUE(result) << (result ? "" : result.error());
        return result.value();
    }
};

}

TEST_F(Deployment, installs_a_local_export_under_a_fresh_name_each_time)
{
    make_demo_export(folder / "export");
    auto [first, report] = deploy_ok(folder / "export");
    EXPECT_EQ(report, (Report { "full", 0, fs::file_size(folder / "export" / "Elvarane-macOS-notarized.zip") }));
    EXPECT_EQ(first.build, games / "Elvarane" / "Local build");
    EXPECT_FALSE(first.version);
    EXPECT_FALSE(first.archive);
    EXPECT_EQ(first.source, folder / "export");
    EXPECT_TRUE(verify(first, Depth::deep));
    EXPECT_EQ(first.files.size(), 8u); // the archive, five app files and the two files of the seal
    auto [second, again] = deploy_ok(folder / "export");
    EXPECT_EQ(second.build, games / "Elvarane" / "Local build (2)");
    EXPECT_EQ(names_in(games / "Elvarane"), (std::vector<std::string> { ".elvarane-launcher", "Local build", "Local build (2)" }));

    auto library = load(state).value();
    ASSERT_EQ(library.versions.size(), 2u);
    EXPECT_EQ(*library.current, second);
    EXPECT_EQ(library.preferred_parent, games);

    make_demo_export(folder / "2.0.1");
    EXPECT_EQ(deploy_ok(folder / "2.0.1").first.build, games / "Elvarane" / "2.0.1");
}

TEST_F(Deployment, reuses_an_identical_healthy_build_unless_repairing)
{
    make_demo_export(archive / "1.2.0", { .version = "1.2.0" });
    auto first = install_release(archive / "1.2.0", base::Version(1, 2, 0), games, state, false, dev_tools());
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->method, "full");
    auto library = load(state).value();
    EXPECT_EQ(library.current->archive, archive);
    EXPECT_EQ(library.current->version, base::Version(1, 2, 0));

    auto cached = install_release(archive / "1.2.0", base::Version(1, 2, 0), games, state, false, dev_tools());
    ASSERT_TRUE(cached);
    EXPECT_EQ(*cached, (Report { "cached", 0, total_bytes(library.current->files) }));
    EXPECT_EQ(names_in(games / "Elvarane"), (std::vector<std::string> { ".elvarane-launcher", "1.2.0" }));

    auto repaired = install_release(archive / "1.2.0", base::Version(1, 2, 0), games, state, true, dev_tools());
    ASSERT_TRUE(repaired);
    EXPECT_EQ(repaired->method, "full");
    EXPECT_EQ(names_in(games / "Elvarane"), (std::vector<std::string> { ".elvarane-launcher", "1.2.0", "1.2.0 (2)" }));

    // A damaged build is not reused: a fresh copy is installed instead.
    write_file(games / "Elvarane" / "1.2.0 (2)" / "Elvarane.app/Contents/Info.plist", "changed");
    write_file(games / "Elvarane" / "1.2.0" / "Elvarane.app/Contents/Info.plist", "changed");
    auto fresh = install_release(archive / "1.2.0", base::Version(1, 2, 0), games, state, false, dev_tools());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->method, "full");
}

TEST_F(Deployment, refuses_nested_locations_and_bad_exports_before_creating_anything)
{
    make_demo_export(games / "export");
    auto nested = deploy({ games / "export", games / "export" / "inner", state, {}, false }, dev_tools());
    EXPECT_EQ(nested.error(), "Choose an install location separate from the original export.");
    EXPECT_FALSE(fs::exists(state));
    EXPECT_FALSE(fs::exists(games / "export" / "inner"));

    make_demo_export(games / "Elvarane" / "export");
    EXPECT_EQ(deploy({ games / "Elvarane" / "export", games, state, {}, false }, dev_tools()).error(),
              "Choose an install location separate from the original export.");

    EXPECT_TRUE(deploy({ folder / "missing", games, state, {}, false }, dev_tools())
                    .error()
                    .starts_with("Could not open the game export folder. "));
    fs::create_directories(folder / "empty");
    EXPECT_EQ(deploy({ folder / "empty", games, state, {}, false }, dev_tools()).error(),
              "Select the folder containing Elvarane-macOS-notarized.zip.");
}

TEST_F(Deployment, a_rejected_build_leaves_no_folder_behind)
{
    make_demo_export(folder / "export", { .flags = { "--unsigned" } });
    auto result = deploy({ folder / "export", games, state, {}, false }, dev_tools());
    EXPECT_EQ(result.error(), "macOS could not verify this Elvarane app. Use a signed and notarized game release.");
    EXPECT_EQ(names_in(games / "Elvarane"), std::vector<std::string> { ".elvarane-launcher" });
    EXPECT_FALSE(fs::exists(state));
}

TEST_F(Deployment, a_commit_whose_record_cannot_be_saved_removes_the_new_build)
{
    make_demo_export(folder / "export");
    fs::create_directories(state); // a folder where the record should be: every save fails
    auto root = games / "Elvarane";
    fs::create_directories(root);
    ASSERT_TRUE(prepare_root(root));
    auto staging = platform::stage(root).value();
    Installed record;
    record.source = folder / "export";
    record.parent = games;
    record.build = staging.path();
    write_file(staging.path() / "file", "x");
    auto committed = commit_new_install(state, record, Library {}, staging);
    ASSERT_FALSE(committed);
    EXPECT_TRUE(committed.error().starts_with("Could not activate the installed build. ")) << committed.error();
    { auto dropped = std::move(staging); }
    EXPECT_EQ(names_in(root), std::vector<std::string> { ".elvarane-launcher" });
}

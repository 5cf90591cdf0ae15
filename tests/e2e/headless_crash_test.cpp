// A launcher killed in the middle of a change leaves its work behind; the next change clears it.
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include "install/state.hpp"
#include "install/verify.hpp"
#include "platform/process.hpp"
#include "support/builds.hpp"
#include "support/demo.hpp"
#include "support/dev_service.hpp"
#include "support/http_server.hpp"
#include "support/session.hpp"
#include "support/temporary_folder.hpp"

using nlohmann::json;
using testing_support::has_entry;
using testing_support::names_in;
using testing_support::read_file;
using testing_support::TemporaryFolder;
using testing_support::write_file;
auto const run = testing_support::program_output;
namespace fs = std::filesystem;

namespace {

// Starts a headless session, sends one command and kills the launcher with SIGKILL as soon as
// `moment` holds for a progress record it wrote or for the launcher root. The tools it runs go with
// it (its process group), as they would not outlive it to write into the root again later.
void kill_when(fs::path const& data_home, json const& call,
               std::function<bool(std::string const& progress, fs::path const& root)> const& moment, fs::path const& root)
{
    ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    auto launcher = platform::Process::spawn({ .program = ELVARANE_LAUNCHER_PATH,
                                               .arguments = { "invoke", "--session" },
                                               .input = platform::Stdio::pipe,
                                               .output = platform::Stdio::null,
                                               .errors = platform::Stdio::pipe,
                                               .own_group = true })
                        .value();
    auto line = call.dump() + "\n";
    ASSERT_EQ(::write(launcher.input_fd(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
    std::string progress;
    bool struck = testing_support::await_moment(launcher, [&](std::string const& p) { return moment(p, root); }, progress);
    ASSERT_EQ(::kill(-launcher.id(), SIGKILL), 0);
    (void)launcher.wait();
    ASSERT_TRUE(struck) << "the moment never came; progress so far: " << progress;
}

// The patch tool has written the new build into its staging folder and is still running: the
// game's application appears only later, when the launcher unpacks it.
bool patched(std::string const&, fs::path const& root)
{
    return has_entry(root, "build-", "Elvarane-macOS-notarized.zip");
}

struct Crashes : ::testing::Test {
    TemporaryFolder folder;
    fs::path serve = folder / "serve";
    fs::path games = folder / "Games";
    fs::path root = games / "Elvarane";
    fs::path data = folder / "data";
    fs::path state = data / "com.elvarane.launcher" / "install.json";
    std::unique_ptr<testing_support::DevService> downloads;

    void SetUp() override
    {
        auto const& certificate = testing_support::test_certificate();
        for (auto version : { "1.0.0", "1.1.0" })
            testing_support::make_demo_export(folder / version, { .version = version, .pck_bytes = 2'000'000 });
        testing_support::pack_release(serve, folder / "catalog.json", "1.0.0", folder / "1.0.0");
        testing_support::pack_release(serve, folder / "catalog.json", "1.1.0", folder / "1.1.0");
        auto key = run(ELVARANE_PUBLISH_PATH, { "keygen", "--secret", (folder / "key").string() });
        write_file(serve / "macos-universal" / "catalog.json",
                   run(ELVARANE_PUBLISH_PATH, { "sign-catalog", (folder / "catalog.json").string(), "--key", (folder / "key").string() }));
        downloads = std::make_unique<testing_support::DevService>(std::vector<std::string> {
            "download", "--root", serve.string(), "--cert", certificate.cert.string(), "--key", certificate.key.string() });
        write_file(folder / "settings.json",
                   json { { "download_base_url", "https://127.0.0.1:" + downloads->port() + "/" }, { "catalog_key", key } }.dump());
        ::setenv("ELVARANE_LAUNCHER_SETTINGS", (folder / "settings.json").c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("ELVARANE_LAUNCHER_SETTINGS");
        ::unsetenv("ELVARANE_DEVKIT_BUTLER_PAUSE");
    }

    json download(std::optional<std::string> version) const
    {
        return json::array({ "download_release", { { "catalog", nullptr },
                                                   { "version", version ? json(*version) : json(nullptr) },
                                                   { "parent", games.string() },
                                                   { "repair", false } } });
    }
    json manage(std::string const& action, fs::path const& path) const
    {
        return json::array({ "manage_installation", { { "action", action }, { "path", path.string() } } });
    }
    json next(json const& call) const
    {
        testing_support::LauncherSession launcher(data);
        return launcher.call(call[0], call[1]);
    }
    install::Library library() const { return install::load(state).value(); }

    // The root holds its marker and the registered builds, all healthy, and nothing else.
    void expect_clean() const { testing_support::expect_only_healthy_builds(library(), root, install::Depth::quick); }

    // Runs `call` in a launcher that kills itself just before its nth change to installations.
    // Answers true when it was killed, false when the call ran to its end first.
    bool killed_at_change(json const& call, std::uint64_t nth) const
    {
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        ::setenv("ELVARANE_TEST_SEAMS", "1", 1);
        ::setenv("ELVARANE_TEST_KILL_AT_CHANGE", std::to_string(nth).c_str(), 1);
        auto launcher = platform::Process::spawn({ .program = ELVARANE_LAUNCHER_PATH,
                                                   .arguments = { "invoke", call[0].get<std::string>(), call[1].dump() },
                                                   .own_group = true })
                            .value();
        auto status = launcher.wait().value();
        ::unsetenv("ELVARANE_TEST_KILL_AT_CHANGE");
        ::unsetenv("ELVARANE_TEST_SEAMS");
        if (status.exited()) {
            EXPECT_EQ(status.code(), 0) << "change " << nth;
            return false;
        }
        EXPECT_EQ(status.signal(), SIGKILL);
        return true;
    }

    // Kills `call` at each of its changes in turn from the same start, and after each kill runs
    // `recover` and `check`, until the call runs to its end.
    void walk_kills(json const& call, std::function<void()> const& recover, std::function<void()> const& check)
    {
        fs::create_directories(saved);
        for (auto const& part : { data, games })
            fs::copy(part, saved / part.filename(), fs::copy_options::recursive);
        std::uint64_t kills = 0;
        for (std::uint64_t nth = 1;; ++nth) {
            SCOPED_TRACE("killed before change " + std::to_string(nth));
            for (auto const& part : { data, games }) {
                fs::remove_all(part);
                fs::copy(saved / part.filename(), part, fs::copy_options::recursive);
            }
            bool killed = killed_at_change(call, nth);
            recover();
            check();
            // The state file's temporary copies go with the rest.
            for (auto const& name : names_in(state.parent_path()))
                EXPECT_FALSE(name.starts_with(".tmp")) << name;
            if (!killed)
                break;
            ++kills;
        }
        EXPECT_GT(kills, 3u);
    }
    TemporaryFolder outside;
    fs::path saved = outside / "saved";
};

bool progress_shows(std::string const& progress, std::string_view label)
{
    return progress.find(label) != std::string::npos;
}

}

TEST_F(Crashes, a_download_killed_at_any_stage_is_cleared_by_the_next_one)
{
    struct Case {
        std::string_view why;
        std::function<bool(std::string const&, fs::path const&)> moment;
        bool slow_patch_tool;
    };
    Case const cases[] = {
        { "the first progress record", [](std::string const& p, fs::path const&) { return !p.empty(); }, false },
        { "the package is downloaded",
          [](std::string const& p, fs::path const&) { return progress_shows(p, "Verifying and installing game files"); },
          false },
        { "the patch tool has written the staging folder", patched, true },
    };
    ASSERT_TRUE(next(download(std::nullopt))["ok"]); // 1.1.0 as Latest
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.slow_patch_tool)
            ::setenv("ELVARANE_DEVKIT_BUTLER_PAUSE", "30", 1);
        kill_when(data, download("1.0.0"), c.moment, root);
        ::unsetenv("ELVARANE_DEVKIT_BUTLER_PAUSE");
        EXPECT_TRUE(has_entry(root, ".tmp") || has_entry(root, "build-")) << "nothing was left to clear";
        auto reply = next(download("1.0.0"));
        ASSERT_TRUE(reply["ok"]) << reply.dump();
        EXPECT_EQ(library().versions.size(), 2u);
        expect_clean();
        ASSERT_TRUE(next(manage("uninstall", root / "1.0.0"))["ok"]);
    }
}

TEST_F(Crashes, a_repair_killed_while_patching_leaves_the_build_registered_and_healthy)
{
    ASSERT_TRUE(next(download("1.0.0"))["ok"]);
    auto build = root / "1.0.0";
    auto pck = build / "Elvarane.app" / "Contents" / "Resources" / "Elvarane.pck";
    auto original = read_file(pck);
    write_file(pck, std::string(original.size(), 'x'));
    ::setenv("ELVARANE_DEVKIT_BUTLER_PAUSE", "30", 1);
    kill_when(data, manage("repair", build), patched, root);
    ::unsetenv("ELVARANE_DEVKIT_BUTLER_PAUSE");
    ASSERT_TRUE(has_entry(root, "build-"));
    auto reply = next(manage("repair", build));
    ASSERT_TRUE(reply["ok"]) << reply.dump();
    EXPECT_EQ(read_file(pck), original);
    expect_clean();
}

// A build with many files keeps the uninstall busy long enough to be caught with its folder moved
// aside: before the state file is saved the build comes back, after it the files go.
TEST_F(Crashes, an_uninstall_killed_with_the_build_moved_aside_ends_consistent)
{
    auto build = testing_support::make_build(games, "2.0.0", "2.0.0");
    for (int i = 0; i < 20000; ++i) {
        auto relative = fs::path("Elvarane.app") / "Contents" / "Resources" / "many" / std::to_string(i % 100)
                      / (std::to_string(i) + ".dat");
        write_file(build.build / relative, "x");
        build.files.push_back({ relative, 1, "2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881" });
    }
    ASSERT_TRUE(install::save(state, install::Library { { build }, build, games, std::nullopt }));
    kill_when(data, manage("uninstall", build.build),
              [](std::string const&, fs::path const& r) { return has_entry(r, "uninstall-"); }, root);
    ASSERT_TRUE(has_entry(root, "uninstall-"));

    auto reply = next(download("1.0.0"));
    ASSERT_TRUE(reply["ok"]) << reply.dump();
    auto versions = library().versions;
    bool kept = std::any_of(versions.begin(), versions.end(), [&](install::Installed const& e) { return e.build == build.build; });
    EXPECT_EQ(fs::exists(build.build), kept);
    expect_clean();
}

// A build moved under its version name but never saved in the state file is the launcher's own and
// unregistered: the next install removes it instead of going to "1.0.0 (2)".
TEST_F(Crashes, an_install_killed_at_any_change_leaves_nothing_the_next_install_does_not_clear)
{
    ASSERT_TRUE(next(download(std::nullopt))["ok"]); // 1.1.0 as Latest
    walk_kills(download("1.0.0"), [&] { ASSERT_TRUE(next(download("1.0.0"))["ok"]); },
               [&] {
                   auto versions = library().versions;
                   ASSERT_EQ(versions.size(), 2u);
                   EXPECT_EQ(versions.back().build, root / "1.0.0");
                   expect_clean();
               });
}

TEST_F(Crashes, a_latest_replacement_killed_at_any_change_keeps_one_latest_build)
{
    ASSERT_TRUE(next(download(std::nullopt))["ok"]);
    // Another download of the same version: the next Latest install replaces it with a new build.
    auto start = library();
    start.versions[0].download_id = std::string(64, '0');
    start.current = start.versions[0];
    ASSERT_TRUE(install::save(state, start));
    walk_kills(download(std::nullopt), [&] { ASSERT_TRUE(next(download(std::nullopt))["ok"]); },
               [&] {
                   auto versions = library().versions;
                   ASSERT_EQ(versions.size(), 1u);
                   EXPECT_TRUE(versions[0].rolling);
                   EXPECT_EQ(versions[0].build, root / "1.1.0 (2)");
                   expect_clean();
               });
}

// The uninstalled build was the last in its root, so no registered build leads the clean-up there:
// the root is the preferred location's.
TEST_F(Crashes, an_uninstall_killed_at_any_change_is_cleared_from_a_root_with_no_build_left)
{
    auto other = folder / "Other";
    ASSERT_TRUE(next(download("1.0.0"))["ok"]);
    auto elsewhere = download("1.1.0");
    elsewhere[1]["parent"] = other.string();
    ASSERT_TRUE(next(elsewhere)["ok"]);
    walk_kills(manage("uninstall", root / "1.0.0"), [&] { ASSERT_TRUE(next(elsewhere)["ok"]); },
               [&] {
                   std::vector<std::string> expected { ".elvarane-launcher" };
                   for (auto const& entry : library().versions)
                       if (entry.parent == games)
                           expected.push_back(entry.build.filename().string());
                   EXPECT_EQ(names_in(root), expected);
               });
}

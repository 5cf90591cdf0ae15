#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "install/state.hpp"
#include "install/verify.hpp"
#include "platform/process.hpp"
#include "support/demo.hpp"
#include "support/dev_service.hpp"
#include "support/http_server.hpp"
#include "support/publisher.hpp"
#include "support/session.hpp"
#include "support/temporary_folder.hpp"

using nlohmann::json;
using testing_support::names_in;
using testing_support::read_file;
using testing_support::TemporaryFolder;
using testing_support::write_file;
auto const run = testing_support::program_output;
namespace fs = std::filesystem;

namespace {

json report(std::string const& method, std::uint64_t patch, std::uint64_t full)
{
    return { { "method", method }, { "patch_bytes", patch }, { "full_bytes", full } };
}

std::uint64_t package_bytes(json const& package)
{
    return package["patch"]["bytes"].get<std::uint64_t>() + package["signature"]["bytes"].get<std::uint64_t>();
}

}

TEST(HeadlessLibrary, installs_updates_falls_back_pins_repairs_and_uninstalls_from_the_official_catalog)
{
    testing_support::Flow flow;
    auto& publisher = flow.publisher;
    auto const& certificate = testing_support::test_certificate();
    publisher.release("1.0.0");
    testing_support::DevService downloads({ "download", "--root", publisher.serve.string(), "--cert",
                                            certificate.cert.string(), "--key", certificate.key.string() });
    flow.settings(downloads.port());
    testing_support::LauncherSession launcher(flow.folder / "data");
    ::unsetenv("ELVARANE_LAUNCHER_SETTINGS");
    auto latest = json { { "catalog", nullptr }, { "version", nullptr }, { "parent", flow.games.string() },
                         { "repair", false } };

    // Latest from nothing: the full package.
    auto first = launcher.call("download_release", latest);
    ASSERT_TRUE(first["ok"]) << first.dump();
    EXPECT_EQ(first["result"], report("download", 0, package_bytes(publisher.entry("1.0.0")["full"])));
    ASSERT_EQ(flow.rolling().size(), 1u);
    EXPECT_EQ(flow.library().current->build, flow.root / "1.0.0");
    EXPECT_EQ(flow.library().current->source, "elvarane-official");
    flow.expect_consistent();

    // A newer release with a delta: Latest moves by the delta and the old Latest build goes.
    publisher.release("1.1.0", "1.0.0");
    auto second = launcher.call("download_release", latest);
    ASSERT_TRUE(second["ok"]) << second.dump();
    auto v110 = publisher.entry("1.1.0");
    EXPECT_EQ(second["result"], report("download_patch", package_bytes(v110["delta"]), package_bytes(v110["full"])));
    EXPECT_EQ(flow.library().versions.size(), 1u);
    ASSERT_EQ(flow.rolling().size(), 1u);
    EXPECT_EQ(flow.rolling()[0].build, flow.root / "1.1.0");
    flow.expect_consistent();

    // A delta that no longer matches what it promised: the full package, silently.
    publisher.release("1.2.0", "1.1.0");
    write_file(publisher.artifact(publisher.entry("1.2.0")["delta"]["patch"]), "corrupt");
    auto third = launcher.call("download_release", latest);
    ASSERT_TRUE(third["ok"]) << third.dump();
    EXPECT_EQ(third["result"], report("download", 0, package_bytes(publisher.entry("1.2.0")["full"])));
    ASSERT_EQ(flow.rolling().size(), 1u);
    EXPECT_EQ(flow.rolling()[0].build, flow.root / "1.2.0");
    flow.expect_consistent();

    // An older version pinned, then asked for again: reused.
    auto pinned = json { { "catalog", nullptr }, { "version", "1.0.0" }, { "parent", flow.games.string() },
                         { "repair", false } };
    EXPECT_EQ(launcher.call("download_release", pinned)["result"]["method"], "download");
    auto cached = launcher.call("download_release", pinned);
    EXPECT_EQ(cached["result"], report("cached", 0, package_bytes(publisher.entry("1.0.0")["full"])));
    EXPECT_EQ(flow.library().versions.size(), 2u);
    EXPECT_FALSE(flow.library().current->rolling);
    ASSERT_EQ(flow.rolling().size(), 1u);

    // Repair of a changed file: always the full package, in place.
    auto pck = flow.root / "1.0.0" / "Elvarane.app" / "Contents" / "Resources" / "Elvarane.pck";
    auto original = read_file(pck);
    write_file(pck, "changed");
    auto repaired = launcher.call("manage_installation", { { "action", "repair" }, { "path", (flow.root / "1.0.0").string() } });
    ASSERT_TRUE(repaired["ok"]) << repaired.dump();
    EXPECT_EQ(repaired["result"], nullptr);
    EXPECT_EQ(read_file(pck), original);
    flow.expect_consistent();

    // Uninstalling the current build makes the newest healthy remaining one current.
    ASSERT_TRUE(launcher.call("manage_installation", { { "action", "select" }, { "path", (flow.root / "1.0.0").string() } })["ok"]);
    EXPECT_EQ(flow.library().play_target, flow.root / "1.0.0");
    auto removed = launcher.call("manage_installation", { { "action", "uninstall" }, { "path", (flow.root / "1.0.0").string() } });
    ASSERT_TRUE(removed["ok"]) << removed.dump();
    auto library = flow.library();
    ASSERT_EQ(library.versions.size(), 1u);
    EXPECT_EQ(library.current->build, flow.root / "1.2.0");
    EXPECT_FALSE(library.play_target);
    flow.expect_consistent();

    // Refusals leave the record byte for byte.
    auto before = read_file(flow.state);
    EXPECT_EQ(launcher.call("manage_installation", { { "action", "uninstall" } })["error"], "Choose an installation or a folder.");
    EXPECT_EQ(launcher.call("manage_installation", { { "action", "repair" }, { "path", nullptr } })["error"],
              "Choose an installation or a folder.");
    EXPECT_EQ(launcher.call("manage_installation", { { "action", "uninstall" }, { "path", (flow.root / "1.0.0").string() } })["error"],
              "That installation is no longer registered.");
    EXPECT_EQ(launcher.call("manage_installation", { { "action", "Uninstall" }, { "path", "x" } })["error"],
              "invalid args `action` for command `manage_installation`: unknown variant `Uninstall`, expected one of "
              "`location`, `select`, `repair`, `uninstall`, `latest`");
    EXPECT_EQ(launcher.call("download_release", { { "version", "9.9.9" }, { "parent", flow.games.string() }, { "repair", false } })["error"],
              "That release is missing from the download catalog.");
    EXPECT_EQ(launcher.call("download_release", { { "version", "1.0" }, { "parent", flow.games.string() }, { "repair", false } })["ok"],
              false);
    EXPECT_EQ(read_file(flow.state), before);

    // "latest" ignores the path and follows Latest again; "location" records where installs go.
    EXPECT_TRUE(launcher.call("manage_installation", { { "action", "latest" }, { "path", "ignored" } })["ok"]);
    fs::create_directories(flow.folder / "Other");
    EXPECT_TRUE(launcher.call("manage_installation", { { "action", "location" }, { "path", (flow.folder / "Other").string() } })["ok"]);
    EXPECT_EQ(flow.library().preferred_parent, flow.folder / "Other");
}

TEST(HeadlessLibrary, installs_repairs_and_uninstalls_through_a_private_preview_catalog)
{
    testing_support::Flow flow;
    auto& publisher = flow.publisher;
    publisher.release("1.0.0");
    std::string token = "00112233445566778899aabbccddeeff";
    testing_support::DevService relay({ "relay", "--root", publisher.serve.string(), "--token", token });
    write_file(flow.folder / "catalogs" / "preview.json",
               run(ELVARANE_PUBLISH_PATH, { "preview-catalog", publisher.catalog.string(), "--token", token, "--port", relay.port() }));
    // Given through a link, recorded by its canonical path.
    fs::create_symlink(flow.folder / "catalogs" / "preview.json", flow.folder / "preview-link.json");
    auto canonical = fs::canonical(flow.folder / "catalogs" / "preview.json");
    auto full = package_bytes(publisher.entry("1.0.0")["full"]);
    {
        testing_support::LauncherSession launcher(flow.folder / "data");
        auto installed = launcher.call("download_release", { { "catalog", (flow.folder / "preview-link.json").string() },
                                                             { "version", nullptr }, { "parent", flow.games.string() },
                                                             { "repair", false } });
        ASSERT_TRUE(installed["ok"]) << installed.dump();
        EXPECT_EQ(installed["result"], report("download", 0, full));
        auto build = flow.library().current.value();
        EXPECT_EQ(build.source, canonical);
        EXPECT_TRUE(build.rolling);
        flow.expect_consistent();

        fs::remove(build.build / "Elvarane.app" / "Contents" / "Info.plist");
        auto repaired = launcher.call("manage_installation", { { "action", "repair" }, { "path", build.build.string() } });
        ASSERT_TRUE(repaired["ok"]) << repaired.dump();
        EXPECT_EQ(flow.library().current, build);
        flow.expect_consistent();

        auto removed = launcher.call("manage_installation", { { "action", "uninstall" }, { "path", build.build.string() } });
        ASSERT_TRUE(removed["ok"]) << removed.dump();
        EXPECT_TRUE(flow.library().versions.empty());
        EXPECT_FALSE(flow.library().current);
        EXPECT_EQ(names_in(flow.root), std::vector<std::string> { ".elvarane-launcher" });
    }

    // A single headless call writes its progress records as JSON lines on standard error.
    auto arguments = json { { "catalog", (flow.folder / "preview-link.json").string() }, { "version", "1.0.0" },
                            { "parent", flow.games.string() }, { "repair", false } };
    auto call = platform::Process::spawn({ .program = ELVARANE_LAUNCHER_PATH,
                                           .arguments = { "invoke", "download_release", arguments.dump() },
                                           .output = platform::Stdio::pipe,
                                           .errors = platform::Stdio::pipe })
                    .value();
    auto errors = call.read_errors().value();
    auto output = call.read_output().value();
    ASSERT_TRUE(call.wait().value().succeeded()) << errors;
    EXPECT_EQ(json::parse(output), report("download", 0, full));
    std::vector<json> records;
    std::istringstream lines(errors);
    for (std::string line; std::getline(lines, line);)
        records.push_back(json::parse(line));
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records.front(), (json { { "label", "Downloading game files" }, { "bytes", 0 }, { "total", full } }));
    EXPECT_EQ(records[records.size() - 2], (json { { "label", "Downloading game files" }, { "bytes", full }, { "total", full } }));
    EXPECT_EQ(records.back(), (json { { "label", "Verifying and installing game files" }, { "bytes", 0 }, { "total", nullptr } }));
    EXPECT_FALSE(flow.library().current->rolling);
}

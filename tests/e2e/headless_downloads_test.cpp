#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/process.hpp"
#include "support/demo.hpp"
#include "support/dev_service.hpp"
#include "support/http_server.hpp"
#include "support/session.hpp"
#include "support/temporary_folder.hpp"

using nlohmann::json;
using testing_support::TemporaryFolder;
auto const run = testing_support::program_output;
namespace fs = std::filesystem;

using Service = testing_support::DevService;

TEST(HeadlessDownloads, lists_official_and_preview_releases_and_refuses_a_tampered_catalog)
{
    TemporaryFolder folder;
    auto const& certificate = testing_support::test_certificate(); // also sets CURL_CA_BUNDLE
    for (auto version : { "0.7.0", "0.8.0" })
        testing_support::make_demo_export(folder / version, { .version = version });
    auto pack = testing_support::dev_kit() / "pack-release";
    auto serve = folder / "serve";
    run(pack, { "--out", serve.string(), "--catalog", (folder / "catalog.json").string(), "--version", "0.7.0",
                (folder / "0.7.0").string() });
    run(pack, { "--out", serve.string(), "--catalog", (folder / "catalog.json").string(), "--version", "0.8.0",
                "--from-version", "0.7.0", "--from", (folder / "0.7.0").string(), (folder / "0.8.0").string() });
    auto public_key = run(ELVARANE_PUBLISH_PATH, { "keygen", "--secret", (folder / "key").string() });
    auto envelope = run(ELVARANE_PUBLISH_PATH, { "sign-catalog", (folder / "catalog.json").string(), "--key", (folder / "key").string() });
    testing_support::write_file(serve / "macos-universal" / "catalog.json", envelope);

    Service downloads({ "download", "--root", serve.string(), "--cert", certificate.cert.string(), "--key",
                        certificate.key.string() });
    std::string token = "00112233445566778899aabbccddeeff";
    Service relay({ "relay", "--root", serve.string(), "--token", token });
    auto preview = run(ELVARANE_PUBLISH_PATH, { "preview-catalog", (folder / "catalog.json").string(), "--token", token,
                                                "--port", relay.port() });
    testing_support::write_file(folder / "preview.json", preview);

    testing_support::write_file(folder / "settings.json",
                                json { { "download_base_url", "https://127.0.0.1:" + downloads.port() + "/" },
                                       { "catalog_key", public_key } }
                                    .dump());
    ::setenv("ELVARANE_LAUNCHER_SETTINGS", (folder / "settings.json").c_str(), 1);
    testing_support::LauncherSession launcher(folder / "data");
    ::unsetenv("ELVARANE_LAUNCHER_SETTINGS");

    auto official = launcher.call("list_downloads");
    ASSERT_TRUE(official["ok"]) << official.dump();
    ASSERT_EQ(official["result"].size(), 2u);
    EXPECT_EQ(official["result"][0]["version"], "0.8.0");
    EXPECT_EQ(official["result"][1]["version"], "0.7.0");
    EXPECT_EQ(official["result"][0]["id"].get<std::string>().size(), 64u);

    auto previewed = launcher.call("list_downloads", { { "catalog", (folder / "preview.json").string() } });
    ASSERT_TRUE(previewed["ok"]) << previewed.dump();
    EXPECT_EQ(previewed["result"], official["result"]);

    auto tampered = json::parse(envelope);
    auto payload = tampered["payload"].get<std::string>();
    payload.replace(payload.find("0.7.0"), 5, "0.7.1");
    tampered["payload"] = payload;
    testing_support::write_file(serve / "macos-universal" / "catalog.json", tampered.dump());
    EXPECT_EQ(launcher.call("list_downloads")["error"], "The Elvarane release catalog failed signature verification.");

    testing_support::write_file(folder / "big.json", std::string(1048577, ' '));
    EXPECT_EQ(launcher.call("list_downloads", { { "catalog", (folder / "big.json").string() } })["error"],
              "The release catalog is too large.");
}

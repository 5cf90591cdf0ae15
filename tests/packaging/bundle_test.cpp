// The application bundle as scripts/package-macos assembles it (here from the Linux binaries, in a
// dry run): the layout the launcher's own path rules rely on, the Info.plist macOS reads, and the
// update package the self-update installs.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "built_in_settings.hpp"
#include "main/settings.hpp"
#include "platform/folders.hpp"
#include "startup/login.hpp"
#include "support/demo.hpp"
#include "support/temporary_folder.hpp"
#include "update/updater.hpp"

using nlohmann::json;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::TemporaryFolder;
namespace fs = std::filesystem;

namespace {

fs::path const source_dir = ELVARANE_SOURCE_DIR;
fs::path const build_dir = ELVARANE_BUILD_DIR;
std::string const bundle_name = std::string(built_in::product_name) + ".app";

testing_support::ProgramRun package(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), (source_dir / "scripts/package-macos").string());
    return run_program("/bin/bash", std::move(arguments));
}

// One dry run for the whole suite: it builds nothing, but assembles a bundle and its package.
class Bundle : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        out = new TemporaryFolder;
        auto bin = build_dir / "bin";
        run = new testing_support::ProgramRun(package({ "--dry-run", "--build-dir", build_dir.string(), "--butler",
                                                         (bin / "butler").string(), "--friends-auth",
                                                         (bin / "elvarane-friends-auth").string(), "--out",
                                                         out->path().string() }));
    }
    static void TearDownTestSuite()
    {
        delete run;
        delete out;
    }
    void SetUp() override { ASSERT_EQ(run->status, 0) << run->output << run->errors; }

    static fs::path bundle() { return out->path() / bundle_name; }
    static fs::path executable() { return bundle() / "Contents/MacOS/elvarane-launcher"; }

    static inline TemporaryFolder* out = nullptr;
    static inline testing_support::ProgramRun* run = nullptr;
};

bool is_executable_file(fs::path const& path)
{
    std::error_code error;
    auto status = fs::status(path, error);
    return !error && fs::is_regular_file(status) && (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
}

json info_plist(fs::path const& path)
{
    // Python's reader of Apple's format: independent of how the file was written.
    auto read = run_program("/usr/bin/python3",
                            { "-c", "import json, plistlib, sys; print(json.dumps(plistlib.load(open(sys.argv[1], 'rb'))))",
                              path.string() });
    EXPECT_EQ(read.status, 0) << read.errors;
    return json::parse(read.output);
}

}

TEST_F(Bundle, holds_the_executable_and_its_companions_where_the_launcher_finds_them)
{
    for (auto name : { "elvarane-launcher", "butler", "elvarane-friends-auth" }) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(is_executable_file(bundle() / "Contents/MacOS" / name));
        EXPECT_EQ(platform::companion_of(executable(), name), bundle() / "Contents/MacOS" / name);
    }
    EXPECT_TRUE(fs::is_regular_file(bundle() / "Contents/Resources/elvarane.icns"));
    EXPECT_EQ(read_file(bundle() / "Contents/PkgInfo"), "APPL????");

    // Launch at sign-in opens this bundle; the self-update replaces it whole.
    EXPECT_EQ(startup::bundle_of(executable()).value(), bundle());
    EXPECT_NE(startup::agent_content(built_in::identifier, bundle()).find(bundle().string()), std::string::npos);
    EXPECT_EQ(update::application_folder(executable()), bundle());
}

TEST_F(Bundle, info_plist_names_the_identifier_the_settings_carry_and_the_version_the_launcher_reports)
{
    auto plist = info_plist(bundle() / "Contents/Info.plist");
    EXPECT_EQ(plist["CFBundleIdentifier"], built_in::identifier);
    EXPECT_EQ(plist["CFBundleName"], built_in::product_name);
    EXPECT_EQ(plist["CFBundlePackageType"], "APPL");
    EXPECT_EQ(plist["LSMinimumSystemVersion"], "11.0");
    EXPECT_EQ(plist["LSApplicationCategoryType"], "public.app-category.games");
    EXPECT_EQ(plist["NSHighResolutionCapable"], true);
    EXPECT_TRUE(is_executable_file(bundle() / "Contents/MacOS" / plist["CFBundleExecutable"].get<std::string>()));
    EXPECT_TRUE(fs::is_regular_file(bundle() / "Contents/Resources" / plist["CFBundleIconFile"].get<std::string>()));

    // The version the bundled executable itself reports; macOS takes only its numeric core.
    TemporaryFolder home;
    auto status = run_program("/usr/bin/env", { "XDG_DATA_HOME=" + (home / "data").string(),
                                                "XDG_CONFIG_HOME=" + (home / "config").string(),
                                                "XDG_CACHE_HOME=" + (home / "cache").string(), executable().string(),
                                                "invoke", "launcher_status" });
    ASSERT_EQ(status.status, 0) << status.errors;
    auto reported = json::parse(status.output)["launcher_version"].get<std::string>();
    EXPECT_EQ(reported, built_in::version);
    auto core = reported.substr(0, reported.find_first_of("-+"));
    EXPECT_EQ(plist["CFBundleShortVersionString"], core);
    EXPECT_EQ(plist["CFBundleVersion"], core);
}

TEST_F(Bundle, update_package_replaces_an_installed_bundle_whole)
{
    auto packages = testing_support::names_in(out->path());
    auto stem = std::string(built_in::product_name);
    std::replace(stem.begin(), stem.end(), ' ', '-');
    auto update = out->path() / (stem + "-" + std::string(built_in::version) + ".app.tar.gz");
    ASSERT_TRUE(fs::is_regular_file(update)) << testing::PrintToString(packages);

    TemporaryFolder applications;
    auto installed = applications / bundle_name;
    fs::create_directories(installed / "Contents/MacOS");
    testing_support::write_file(installed / "Contents/MacOS/elvarane-launcher", "the old launcher");
    auto settings = launcher::built_in_settings();
    ASSERT_TRUE(update::replace_application(installed, read_file(update), settings.update_extract_command));
    EXPECT_TRUE(is_executable_file(installed / "Contents/MacOS/butler"));
    EXPECT_EQ(read_file(installed / "Contents/MacOS/elvarane-launcher"),
              read_file(executable()));
    EXPECT_EQ(testing_support::names_in(applications.path()), std::vector<std::string> { bundle_name });
}

TEST_F(Bundle, dry_run_prints_signing_notarization_and_the_signed_manifest_and_runs_none_of_them)
{
    for (auto step : { "codesign --force --options runtime --timestamp --sign", "--entitlements",
                       "codesign --verify --deep --strict", "xcrun notarytool submit", "xcrun stapler staple",
                       "spctl --assess --type execute", "sign-update", "--platform darwin-universal" }) {
        SCOPED_TRACE(step);
        EXPECT_NE(run->output.find(step), std::string::npos) << run->output;
    }
    EXPECT_FALSE(fs::exists(out->path() / "launcher-update.json"));
    EXPECT_FALSE(fs::exists(out->path() / "notarize.zip"));
}

TEST(PackageMacos, refuses_missing_or_unsafe_arguments_before_doing_anything)
{
    TemporaryFolder out;
    struct Case {
        std::string_view why;
        std::vector<std::string> arguments;
        std::string_view says;
    } const cases[] = {
        { "no companions", { "--dry-run", "--out", out.path().string() }, "Missing: --butler --friends-auth" },
        { "an http update URL", { "--dry-run", "--butler", "b", "--friends-auth", "f", "--update-url", "http://x" },
          "must use https" },
        { "a real run off a Mac",
          { "--butler", "b", "--friends-auth", "f", "--identity", "i", "--notary-profile", "p", "--update-key", "k",
            "--update-url", "https://x" },
          "Packaging runs on a Mac" },
        { "an unknown argument", { "--dry-run", "--sign" }, "Unknown argument: --sign" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        auto run = package(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
    }
    EXPECT_TRUE(testing_support::names_in(out.path()).empty());
}

#include <gtest/gtest.h>

#include "install/deploy.hpp"
#include "install/verify.hpp"
#include "support/demo.hpp"
#include "support/temporary_folder.hpp"

using namespace install;
using testing_support::TemporaryFolder;
using testing_support::write_file;
namespace fs = std::filesystem;

namespace {

constexpr char incomplete[] = "The managed install folder is missing or incomplete. Choose Repair.";

// One real build, installed once for all cases; each case damages a copy of its record or files.
struct Verification : ::testing::Test {
    static inline TemporaryFolder* folder;
    static inline Installed installed;

    static void SetUpTestSuite()
    {
        folder = new TemporaryFolder;
        testing_support::make_demo_export(folder->path() / "export", { .pck_bytes = 300000 });
        installed = deploy({ folder->path() / "export", folder->path() / "Games", folder->path() / "install.json", {},
                             false },
                           testing_support::dev_tools())
                        ->first;
    }
    static void TearDownTestSuite() { delete folder; }

    // A private copy of the build folder, so cases cannot disturb each other.
    Installed copy(std::string const& name)
    {
        auto record = installed;
        record.build = installed.parent / "Elvarane" / name;
        fs::copy(installed.build, record.build, fs::copy_options::recursive);
        return record;
    }
};

}

TEST_F(Verification, accepts_a_healthy_build_at_both_depths)
{
    EXPECT_TRUE(verify(installed, Depth::quick));
    EXPECT_TRUE(verify(installed, Depth::deep));
    auto trailing = installed;
    trailing.build += "/";
    EXPECT_TRUE(verify(trailing, Depth::deep));
    // Names are compared component by component, however a record writes them.
    auto respelled = installed;
    for (auto& file : respelled.files)
        if (file.relative == "Elvarane.app/Contents/Info.plist")
            file.relative = "Elvarane.app//Contents/./Info.plist";
    EXPECT_TRUE(verify(respelled, Depth::deep));
}

TEST_F(Verification, refuses_every_structural_fault_with_the_incomplete_message)
{
    struct Case {
        char const* why;
        std::function<void(Installed&)> damage;
    } const cases[] = {
        { "another executable", [](Installed& r) { r.executable = "Elvarane.app/Contents/MacOS/Other"; } },
        { "no files", [](Installed& r) { r.files.clear(); } },
        { "Info.plist not recorded",
          [](Installed& r) {
              std::erase_if(r.files, [](GameFile const& f) { return f.relative == "Elvarane.app/Contents/Info.plist"; });
          } },
        { "executable lost its execute bits",
          [](Installed& r) { fs::permissions(r.build / r.executable, fs::perms(0644)); } },
        { "recorded under another parent", [](Installed& r) { r.parent = "/elsewhere"; } },
        { "build reached through a link",
          [](Installed& r) {
              auto link = r.build.parent_path() / (r.build.filename().string() + "-link");
              fs::create_directory_symlink(r.build, link);
              r.build = link;
          } },
        { "build folder gone", [](Installed& r) { fs::remove_all(r.build); } },
    };
    int n = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        auto record = copy("structural-" + std::to_string(n++));
        c.damage(record);
        EXPECT_EQ(verify(record, Depth::quick).error(), incomplete);
    }
}

TEST_F(Verification, names_the_first_damaged_file_in_record_order)
{
    constexpr char plist[] = "Elvarane.app/Contents/Info.plist";
    constexpr char pck[] = "Elvarane.app/Contents/Resources/Elvarane.pck";
    struct Case {
        char const* why;
        std::function<void(Installed&)> damage;
        char const* quick; // nullptr: passes quick verification
        char const* deep;
    } const cases[] = {
        { "truncated file", [&](Installed& r) { fs::resize_file(r.build / pck, 10); }, pck, pck },
        { "same size, other content",
          [&](Installed& r) {
              auto size = fs::file_size(r.build / plist);
              write_file(r.build / plist, std::string(size, 'x'));
          },
          nullptr, plist },
        { "missing file", [&](Installed& r) { fs::remove(r.build / plist); }, plist, plist },
        { "file replaced by a link",
          [&](Installed& r) {
              fs::rename(r.build / plist, r.build / "plist-copy");
              fs::create_symlink(r.build / "plist-copy", r.build / plist);
          },
          plist, plist },
        { "path leaving the build", [](Installed& r) { r.files.push_back({ "../x", 1, "" }); }, "../x", "../x" },
        { "absolute path", [](Installed& r) { r.files.insert(r.files.begin(), { "/etc/hostname", 1, "" }); },
          "/etc/hostname", "/etc/hostname" },
    };
    int n = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        auto record = copy("file-" + std::to_string(n++));
        c.damage(record);
        auto quick = verify(record, Depth::quick);
        if (c.quick)
            EXPECT_EQ(quick.error(), std::string(c.quick) + " is missing or damaged. Choose Repair.");
        else
            EXPECT_TRUE(quick);
        EXPECT_EQ(verify(record, Depth::deep).error(), std::string(c.deep) + " is missing or damaged. Choose Repair.");
    }
}

TEST_F(Verification, deep_reports_the_earliest_bad_entry_although_larger_files_hash_first)
{
    // Damage two files of equal size; the one listed first is named, whichever hashed first.
    auto record = copy("order");
    std::vector<std::size_t> small;
    for (std::size_t i = 0; i < record.files.size(); ++i)
        if (record.files[i].bytes > 0 && record.files[i].bytes < 1000)
            small.push_back(i);
    ASSERT_GE(small.size(), 2u);
    for (auto index : { small[0], small[1] }) {
        auto path = record.build / record.files[index].relative;
        write_file(path, std::string(record.files[index].bytes, 'z'));
    }
    // The big .pck is damaged too but listed after them or not: the earliest listed bad file wins.
    auto pck = std::find_if(record.files.begin(), record.files.end(),
                            [](GameFile const& f) { return f.relative.filename() == "Elvarane.pck"; });
    write_file(record.build / pck->relative, std::string(pck->bytes, 'z'));
    auto first = std::min({ small[0], static_cast<std::size_t>(pck - record.files.begin()) });
    EXPECT_EQ(verify(record, Depth::deep).error(),
              record.files[first].relative.native() + " is missing or damaged. Choose Repair.");
}

TEST(GameCommand, starts_the_executable_in_its_build_folder)
{
    Installed record;
    record.build = "/games/Elvarane/1.0.0";
    auto command = game_command(record);
    EXPECT_EQ(command.program, "/games/Elvarane/1.0.0/Elvarane.app/Contents/MacOS/Elvarane");
    EXPECT_TRUE(command.arguments.empty());
    EXPECT_EQ(command.working_folder, record.build);
    EXPECT_EQ(command.output, platform::Stdio::inherit);
}

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <sys/stat.h>

#include "platform/files.hpp"
#include "support/temporary_folder.hpp"

using testing_support::read_file;
using testing_support::TemporaryFolder;
using testing_support::write_file;

namespace {

std::set<std::string> names_in(std::filesystem::path const& folder)
{
    std::set<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

ssize_t failing_write(int, void const*, size_t)
{
    errno = ENOSPC;
    return -1;
}
// Writes one byte at a time, as a full pipe or a signal could make a real write do.
ssize_t short_write(int fd, void const* data, size_t) { return ::write(fd, data, 1); }
int failing_sync(int)
{
    errno = EIO;
    return -1;
}
int failing_rename(char const*, char const*)
{
    errno = EXDEV;
    return -1;
}

}

TEST(ReplaceFile, writes_the_new_content_with_exactly_the_given_permission)
{
    TemporaryFolder folder;
    auto target = folder / "install.json";
    write_file(target, "old");
    ::chmod(target.c_str(), 0644);
    auto mask = ::umask(0077);
    auto error = platform::replace_file(target, "new content", 0600);
    ::umask(mask);
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(read_file(target), "new content");
    struct stat info {};
    ::stat(target.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(names_in(folder.path()), std::set<std::string> { "install.json" });

    platform::ReplaceCalls slow = platform::system_replace_calls();
    slow.write = short_write;
    ASSERT_FALSE(platform::replace_file(target, "written byte by byte", 0600, slow));
    EXPECT_EQ(read_file(target), "written byte by byte");
}

TEST(ReplaceFile, a_failure_at_any_step_keeps_the_old_file_whole_and_leaves_nothing_behind)
{
    struct Case {
        char const* step;
        platform::ReplaceCalls calls;
        std::errc error;
    };
    auto const& real = platform::system_replace_calls();
    Case const cases[] = {
        { "write", { failing_write, real.sync, real.rename }, std::errc::no_space_on_device },
        { "sync", { real.write, failing_sync, real.rename }, std::errc::io_error },
        { "rename", { real.write, real.sync, failing_rename }, std::errc::cross_device_link },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.step);
        TemporaryFolder folder;
        auto target = folder / "install.json";
        write_file(target, "{\"versions\":[],\"play_target\":null}");
        auto error = platform::replace_file(target, "{\"versions\":[{}]}", 0600, c.calls);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(read_file(target), "{\"versions\":[],\"play_target\":null}");
        EXPECT_EQ(names_in(folder.path()), std::set<std::string> { "install.json" });
    }
}

TEST(TemporaryNames, are_prefixed_random_and_owned)
{
    TemporaryFolder folder;
    std::filesystem::path kept;
    {
        auto staging = platform::OwnedFolder::create(folder.path(), "build-").value();
        auto name = staging.path().filename().string();
        ASSERT_EQ(name.size(), 12u);
        EXPECT_TRUE(name.starts_with("build-"));
        for (char c : name.substr(6))
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
        write_file(staging.path() / "deep" / "file", "x");
        auto other = platform::OwnedFolder::create(folder.path(), "build-").value();
        kept = other.release();
    }
    // The dropped folder is gone with its content; the released one stays.
    EXPECT_EQ(names_in(folder.path()), std::set<std::string> { kept.filename().string() });
    EXPECT_FALSE(platform::OwnedFolder::create(folder / "missing", ".tmp"));
}

#include <gtest/gtest.h>

#include "platform/hash.hpp"
#include "platform/process.hpp"
#include "support/temporary_folder.hpp"

using testing_support::TemporaryFolder;
using testing_support::write_file;

namespace {

std::string sha256sum(std::filesystem::path const& file)
{
    auto tool = platform::Process::spawn({ .program = "/usr/bin/sha256sum",
                                           .arguments = { file.string() },
                                           .output = platform::Stdio::pipe })
                    .value();
    auto output = tool.read_output().value();
    tool.wait().value();
    return output.substr(0, 64);
}

}

TEST(Hash, streams_any_size_to_the_standard_digest)
{
    TemporaryFolder folder;
    EXPECT_EQ(platform::hash(folder / "missing").error(), std::errc::no_such_file_or_directory);

    write_file(folder / "empty", "");
    EXPECT_EQ(platform::hash(folder / "empty").value(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    write_file(folder / "abc", "abc");
    EXPECT_EQ(platform::hash(folder / "abc").value(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // Sizes around the 64 KiB read buffer, so a chunk boundary cannot lose or repeat data.
    for (std::size_t size : { 65535u, 65536u, 65537u, 3u * 65536u }) {
        SCOPED_TRACE(size);
        std::string content(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            content[i] = static_cast<char>((i * 2654435761u) >> 13);
        write_file(folder / "f", content);
        EXPECT_EQ(platform::hash(folder / "f").value(), sha256sum(folder / "f"));
    }
}

// Stand-in for the patch tool "butler" (development builds and tests):
//
//     butler apply --staging-dir CHECKPOINTS --dir NEW --signature SIG PATCH OLD
//
// Rebuilds the new build into NEW from OLD and the patch, then checks NEW against the signature.
// Exits 0 only when NEW holds exactly the build the signature describes; OLD is only read. With
// ELVARANE_DEVKIT_BUTLER_PAUSE=SECONDS it waits that long after writing NEW, so that tests can stop
// the launcher while the patch tool runs.
//
// The formats are the dev kit's (tools/dev/devkit_pwr.py, which writes them): a patch is an
// uncompressed tar of "manifest.json" and one data member a file (the whole file, an xdelta3 delta
// against the same path in OLD, or nothing when unchanged); a signature lists every folder, and
// every file with its size, mode and SHA-256.
//
// A compiled program, not a script: every install, update and repair in the suites runs it, and
// starting an interpreter cost more than the patching.
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hex.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view patch_format = "elvarane-devkit-pwr/1";
constexpr std::string_view signature_format = "elvarane-devkit-sig/1";

// Refused with the patch: a member or entry that could reach outside the folder it is written to.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Relative, not empty, and without "." or ".." among its parts.
bool safe_relative(std::string_view path)
{
    if (path.empty() || path.front() == '/')
        return false;
    for (std::size_t start = 0;;) {
        auto const end = path.find('/', start);
        auto const part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part == "." || part == "..")
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

std::string read_all(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

std::string sha256_of(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || !EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr))
        throw std::runtime_error("SHA-256 failed");
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0 && !EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(in.gcount())))
            throw std::runtime_error("SHA-256 failed");
    }
    if (in.bad())
        throw std::runtime_error("cannot read " + path.string());
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    unsigned size = 0;
    if (!EVP_DigestFinal_ex(context.get(), digest.data(), &size))
        throw std::runtime_error("SHA-256 failed");
    return dev_kit::hex(digest.data(), size);
}

// Every file and folder of a build, sorted by path; links and special files are refused.
json describe_build(fs::path const& folder)
{
    std::vector<std::string> folders;
    std::map<std::string, json> files;
    // A patch of no files leaves no folder: the empty build.
    if (!fs::exists(folder))
        return { { "format", signature_format }, { "folders", json::array() }, { "files", json::array() } };
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        auto const relative = it->path().lexically_relative(folder).string();
        auto const status = it->symlink_status();
        if (fs::is_directory(status)) {
            folders.push_back(relative);
        } else if (fs::is_regular_file(status)) {
            struct stat info {};
            if (::lstat(it->path().c_str(), &info) != 0)
                throw std::runtime_error("cannot read " + it->path().string());
            files[relative] = { { "path", relative },
                                { "size", static_cast<std::uint64_t>(info.st_size) },
                                { "mode", static_cast<unsigned>(info.st_mode & 07777) },
                                { "sha256", sha256_of(it->path()) } };
        } else {
            throw std::runtime_error("not a regular file or folder: " + relative);
        }
    }
    std::sort(folders.begin(), folders.end());
    json listed = json::array();
    for (auto& [path, file] : files)
        listed.push_back(std::move(file));
    return { { "format", signature_format }, { "folders", folders }, { "files", listed } };
}

struct Member {
    std::string name;
    char type;
    std::uint64_t data; // where its bytes start in the archive
    std::uint64_t size;
};

// The members of an uncompressed tar, PAX extended headers applied, read without their contents.
std::vector<Member> members_of(std::ifstream& in, fs::path const& archive)
{
    auto const field = [](std::string_view block, std::size_t at, std::size_t size) {
        auto text = block.substr(at, size);
        return std::string(text.substr(0, text.find('\0')));
    };
    auto const octal = [&](std::string_view block, std::size_t at, std::size_t size) {
        std::uint64_t value = 0;
        for (char c : field(block, at, size)) {
            if (c >= '0' && c <= '7')
                value = value * 8 + static_cast<std::uint64_t>(c - '0');
            else if (c != ' ')
                throw std::runtime_error("damaged tar header in " + archive.string());
        }
        return value;
    };
    in.seekg(0, std::ios::end);
    auto const length = static_cast<std::uint64_t>(in.tellg());
    std::vector<Member> members;
    std::map<std::string, std::string> extended;
    std::string block(512, '\0');
    for (std::uint64_t at = 0; at + 512 <= length;) {
        in.seekg(static_cast<std::streamoff>(at));
        if (!in.read(block.data(), 512))
            throw std::runtime_error("cannot read " + archive.string());
        if (block.find_first_not_of('\0') == std::string::npos)
            return members;
        Member member { field(block, 0, 100), block[156], at + 512, octal(block, 124, 12) };
        if (auto prefix = field(block, 345, 155); !prefix.empty())
            member.name = prefix + "/" + member.name;
        if (member.type == 'x' || member.type == 'g') {
            if (member.size > (1u << 20))
                throw std::runtime_error("oversized tar header in " + archive.string());
            std::string records(member.size, '\0');
            if (!in.read(records.data(), static_cast<std::streamsize>(member.size)))
                throw std::runtime_error("truncated tar archive " + archive.string());
            // Records of the form "LENGTH key=value\n"; a global header's are not kept.
            for (std::size_t record = 0; member.type == 'x' && record < records.size();) {
                auto const space = records.find(' ', record);
                auto const size = std::stoul(records.substr(record, space - record));
                if (space == std::string::npos || size < space - record + 3 || record + size > records.size())
                    throw std::runtime_error("damaged tar header in " + archive.string());
                auto const text = records.substr(space + 1, record + size - space - 2);
                auto const equals = text.find('=');
                extended[text.substr(0, equals)] = equals == std::string::npos ? "" : text.substr(equals + 1);
                record += size;
            }
        } else {
            if (auto path = extended.find("path"); path != extended.end())
                member.name = path->second;
            if (auto size = extended.find("size"); size != extended.end())
                member.size = std::stoull(size->second);
            extended.clear();
            members.push_back(member);
        }
        if (member.data + member.size > length)
            throw std::runtime_error("truncated tar archive " + archive.string());
        at = member.data + (member.size + 511) / 512 * 512;
    }
    throw std::runtime_error("tar archive without its end: " + archive.string());
}

// Writes the files of an uncompressed tar below `into` under their names. Anything but a file (a
// folder, a link, a device), or a name that leaves `into`, refuses the whole patch before any is
// written.
void extract_tar(fs::path const& archive, fs::path const& into)
{
    std::ifstream in(archive, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + archive.string());
    auto const members = members_of(in, archive);
    for (auto const& member : members)
        if ((member.type != '0' && member.type != '\0') || !safe_relative(member.name))
            throw Refused("refusing patch member " + member.name);
    std::vector<char> buffer(1 << 20);
    for (auto const& member : members) {
        auto const target = into / member.name;
        fs::create_directories(target.parent_path());
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        in.seekg(static_cast<std::streamoff>(member.data));
        for (auto left = member.size; left > 0;) {
            auto const chunk = static_cast<std::streamsize>(std::min<std::uint64_t>(left, buffer.size()));
            if (!in.read(buffer.data(), chunk) || !out.write(buffer.data(), chunk))
                throw std::runtime_error("cannot extract " + member.name);
            left -= static_cast<std::uint64_t>(chunk);
        }
        if (!out.flush())
            throw std::runtime_error("cannot write " + target.string());
    }
}

void run(std::vector<std::string> const& command)
{
    std::vector<char*> arguments;
    for (auto const& argument : command)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    pid_t const child = ::fork();
    if (child < 0)
        throw std::runtime_error("cannot start " + command[0]);
    if (child == 0) {
        ::execvp(arguments[0], arguments.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error("cannot wait for " + command[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(command[0] + " failed");
}

int apply(fs::path const& checkpoints, fs::path const& new_build, fs::path const& signature, fs::path const& patch,
          fs::path const& old_build)
{
    fs::create_directories(checkpoints);
    auto const unpacked = checkpoints / "patch";
    std::error_code ignored;
    fs::remove_all(unpacked, ignored);
    try {
        extract_tar(patch, unpacked);
    } catch (Refused const& refused) {
        std::fprintf(stderr, "%s\n", refused.what());
        return 1;
    }
    auto const manifest = json::parse(read_all(unpacked / "manifest.json"));
    if (manifest.value("format", "") != patch_format) {
        std::fputs("not a dev kit patch\n", stderr);
        return 1;
    }
    for (auto const& folder : manifest.at("folders")) {
        if (!safe_relative(folder.get<std::string>()))
            return 1;
        fs::create_directories(new_build / folder.get<std::string>());
    }
    for (auto const& entry : manifest.at("files")) {
        auto const path = entry.at("path").get<std::string>();
        if (!safe_relative(path))
            return 1;
        auto const target = new_build / path;
        fs::create_directories(target.parent_path());
        auto const op = entry.at("op").get<std::string>();
        if (op == "full")
            fs::copy_file(unpacked / entry.at("data").get<std::string>(), target, fs::copy_options::overwrite_existing);
        else if (op == "same")
            fs::copy_file(old_build / path, target, fs::copy_options::overwrite_existing);
        else if (op == "delta")
            run({ "xdelta3", "-d", "-f", "-q", "-s", (old_build / path).string(),
                  (unpacked / entry.at("data").get<std::string>()).string(), target.string() });
        else
            return 1;
        fs::permissions(target, static_cast<fs::perms>(entry.at("mode").get<unsigned>()));
    }
    auto const expected = json::parse(read_all(signature));
    if (!expected.is_object() || expected.value("format", "") != signature_format)
        return 1;
    return describe_build(new_build) == expected ? 0 : 1;
}

}

int main(int argc, char** argv)
{
    std::vector<std::string> const arguments(argv + 1, argv + argc);
    if (arguments.size() != 9 || arguments[0] != "apply" || arguments[1] != "--staging-dir" || arguments[3] != "--dir"
        || arguments[5] != "--signature") {
        std::fputs("usage: butler apply --staging-dir CHECKPOINTS --dir NEW --signature SIG PATCH OLD\n", stderr);
        return 2;
    }
    try {
        int const status = apply(arguments[2], arguments[4], arguments[6], arguments[7], arguments[8]);
        if (char const* pause = std::getenv("ELVARANE_DEVKIT_BUTLER_PAUSE"))
            std::this_thread::sleep_for(std::chrono::duration<double>(std::strtod(pause, nullptr)));
        return status;
    } catch (std::exception const& error) {
        std::fprintf(stderr, "butler: %s\n", error.what());
        return 1;
    }
}

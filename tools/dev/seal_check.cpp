// Development stand-in for macOS's two checks of an application, in the forms the launcher runs:
//
//     seal-check --verify --deep --strict APP      as "/usr/bin/codesign" is run
//     seal-check --assess --type execute APP       as "/usr/sbin/spctl" is run
//
// The first accepts only a bundle whose seal, as make-demo-export writes it, matches its files:
// every sealed file present with its digest, nothing added, and the bundle still under the name
// it was sealed with. The second also wants the notarization ticket for that seal. Exits 0 when
// accepted, 1 when not, 2 on a wrong command line.
//
// A compiled program, not a script: the suites run it at every install and verification, hundreds
// of times, and starting an interpreter each time cost more than the checks themselves.
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "hex.hpp"

namespace fs = std::filesystem;

namespace {

std::string sha256(std::string_view bytes)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    unsigned size = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr))
        throw std::runtime_error("SHA-256 failed");
    return dev_kit::hex(digest.data(), size);
}

// Follows symbolic links, as opening a file does; anything that cannot be read, a folder included,
// fails the check.
std::string contents(fs::path const& path)
{
    int const file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        throw std::system_error(errno, std::generic_category(), path.string());
    std::string bytes;
    std::array<char, 1 << 16> buffer;
    for (;;) {
        auto const got = ::read(file, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            auto const error = errno;
            ::close(file);
            throw std::system_error(error, std::generic_category(), path.string());
        }
        if (got == 0)
            break;
        bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(file);
    return bytes;
}

// The line sha256sum prints for `path`, escaped as it escapes names.
std::string digest_line(std::string const& path)
{
    auto digest = sha256(contents(path));
    if (path.find_first_of("\\\n") == std::string::npos)
        return digest + "  " + path;
    std::string escaped;
    for (char c : path)
        escaped += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : std::string(1, c);
    return "\\" + digest + "  " + escaped;
}

// What `find NAME ! -type d` lists, less the seal's own folder: symbolic links are not followed,
// and one to a folder is listed like a file.
std::vector<std::string> files_of(std::string const& name)
{
    std::vector<std::string> found;
    fs::path const skipped = name + "/Contents/_CodeSignature";
    for (auto it = fs::recursive_directory_iterator(name); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path() == skipped && !it->is_symlink()) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_directory() || it->is_symlink())
            found.push_back(it->path().string());
    }
    return found;
}

// The lines of `text` as the shell's $(...) leaves them: trailing newlines dropped.
std::vector<std::string> lines_of(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    std::vector<std::string> lines;
    if (text.empty())
        return lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

bool sealed(std::string app, bool notarized)
{
    if (fs::is_symlink(app) || !fs::is_directory(app))
        return false;
    while (app.size() > 1 && app.back() == '/')
        app.pop_back();
    auto const slash = app.rfind('/');
    auto const name = slash == std::string::npos ? app : app.substr(slash + 1);
    auto const parent = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : app.substr(0, slash);
    fs::current_path(parent);

    auto const seal = name + "/Contents/_CodeSignature/CodeResources";
    if (!fs::is_regular_file(seal) || fs::file_size(seal) == 0)
        return false;
    auto const seal_text = contents(seal);
    auto lines = lines_of(seal_text);
    std::vector<std::string> listed;
    for (auto const& line : lines)
        listed.push_back(line.size() > 66 ? line.substr(66) : std::string());
    std::sort(listed.begin(), listed.end());
    auto present = files_of(name);
    std::sort(present.begin(), present.end());
    if (listed != present)
        return false;

    std::vector<std::string> digests;
    for (auto const& path : listed)
        digests.push_back(digest_line(path));
    std::sort(digests.begin(), digests.end());
    std::sort(lines.begin(), lines.end());
    if (digests != lines)
        return false;

    if (notarized) {
        auto const ticket = name + "/Contents/_CodeSignature/Notarization";
        if (!fs::is_regular_file(ticket))
            return false;
        auto text = contents(ticket);
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (text != sha256(seal_text))
            return false;
    }
    return true;
}

}

int main(int argc, char** argv)
{
    std::vector<std::string_view> const arguments(argv + 1, argv + argc);
    using Form = std::vector<std::string_view>;
    bool const verify = arguments.size() == 4 && Form(arguments.begin(), arguments.end() - 1) == Form { "--verify", "--deep", "--strict" };
    bool const assess = arguments.size() == 4 && Form(arguments.begin(), arguments.end() - 1) == Form { "--assess", "--type", "execute" };
    if (!verify && !assess) {
        std::fputs("usage: seal-check --verify --deep --strict APP\n"
                   "       seal-check --assess --type execute APP\n",
                   stderr);
        return 2;
    }
    try {
        return sealed(std::string(arguments.back()), assess) ? 0 : 1;
    } catch (std::exception const&) {
        return 1;
    }
}

#include "install/verify.hpp"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

#include "base/path.hpp"
#include "install/hash.hpp"
#include "install/root.hpp"

namespace install {
namespace {

using base::fail;

bool is_plain(std::vector<std::string> const& parts)
{
    if (parts.empty())
        return false;
    return std::none_of(parts.begin(), parts.end(),
                        [](std::string const& part) { return part == "/" || part == "." || part == ".."; });
}

// Decides, with one lstat per file and one per distinct folder, what comparing each file's
// canonical path with its own path would: no component below the build may be a link. The build
// folder itself was checked whole before.
class TreeCheck {
public:
    explicit TreeCheck(int build_fd)
        : m_build(build_fd)
    {
    }

    bool folder_is_real(std::string const& relative)
    {
        auto [it, inserted] = m_folders.try_emplace(relative, false);
        if (inserted) {
            struct stat info {};
            it->second = ::fstatat(m_build, relative.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        return it->second;
    }

    bool file_matches(GameFile const& file)
    {
        auto parts = base::components(file.relative);
        if (!is_plain(parts))
            return false;
        std::string prefix;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            prefix += (i ? "/" : "") + parts[i];
            if (!folder_is_real(prefix))
                return false;
        }
        struct stat info {};
        if (::fstatat(m_build, file.relative.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        return S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) == file.bytes;
    }

private:
    int m_build;
    std::unordered_map<std::string, bool> m_folders;
};

// The first entry below `limit` whose content does not hash to its record, or `limit`. Largest
// files go first so that no core is left alone with a big file at the end.
std::size_t first_bad_hash(Installed const& build, std::size_t limit)
{
    std::vector<std::size_t> order(limit);
    for (std::size_t i = 0; i < limit; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return build.files[a].bytes > build.files[b].bytes; });

    std::atomic<std::size_t> next { 0 };
    std::atomic<std::size_t> first_bad { limit };
    auto work = [&] {
        for (std::size_t k; (k = next.fetch_add(1)) < order.size();) {
            auto index = order[k];
            // A later entry can no longer be the first failure.
            if (index >= first_bad.load())
                continue;
            auto const& file = build.files[index];
            auto digest = hash(build.build / file.relative);
            if (!digest || *digest != file.sha256) {
                auto seen = first_bad.load();
                while (index < seen && !first_bad.compare_exchange_weak(seen, index)) { }
            }
        }
    };
    auto helpers_wanted = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), order.size());
    std::vector<std::jthread> helpers;
    for (std::size_t i = 1; i < helpers_wanted; ++i)
        helpers.emplace_back(work);
    work();
    helpers.clear();
    return first_bad.load();
}

}

Result<void> verify(Installed const& build, Depth depth)
{
    if (build.executable.native() != default_exe)
        return fail(messages::incomplete);
    if (build.files.empty())
        return fail(messages::incomplete);
    for (auto required : required_files) {
        bool listed = std::any_of(build.files.begin(), build.files.end(),
                                  [&](GameFile const& file) { return base::same_path(file.relative, required); });
        if (!listed)
            return fail(messages::incomplete);
    }
    struct stat info {};
    if (::stat((build.build / build.executable).c_str(), &info) != 0 || (info.st_mode & 0111) == 0)
        return fail(messages::incomplete);
    // The build's parent, component-wise, so that a trailing separator does not matter.
    auto parts = base::components(build.build);
    if (parts.size() < 2)
        return fail(messages::incomplete);
    parts.pop_back();
    if (parts != base::components(build.parent / root_name))
        return fail(messages::incomplete);
    std::error_code error;
    auto canonical = fs::canonical(build.build, error);
    if (error || !base::same_path(canonical, build.build))
        return fail(messages::incomplete);

    int build_fd = ::open(build.build.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (build_fd < 0)
        return fail(messages::incomplete);
    TreeCheck tree(build_fd);
    std::size_t first_bad = build.files.size();
    for (std::size_t i = 0; i < build.files.size(); ++i)
        if (!tree.file_matches(build.files[i])) {
            first_bad = i;
            break;
        }
    ::close(build_fd);

    if (depth == Depth::deep)
        first_bad = first_bad_hash(build, first_bad);
    if (first_bad < build.files.size())
        return fail(messages::damaged, build.files[first_bad].relative.native());
    return {};
}

platform::Command game_command(Installed const& build)
{
    return platform::Command {
        .program = build.build / build.executable,
        .working_folder = build.build,
        .input = platform::Stdio::inherit,
        .output = platform::Stdio::inherit,
        .errors = platform::Stdio::inherit,
        .own_group = true,
    };
}

}

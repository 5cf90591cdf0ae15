#include "install/leftovers.hpp"

#include <algorithm>
#include <vector>

#include "base/path.hpp"
#include "install/quarantine.hpp"
#include "install/root.hpp"
#include "install/verify.hpp"
#include "platform/changes.hpp"
#include "platform/files.hpp"

namespace install {
namespace {

constexpr std::string_view work_prefix = ".tmp";

bool owned_name(std::string_view name)
{
    for (auto prefix : { staging_prefix, quarantine_prefix, work_prefix }) {
        if (!name.starts_with(prefix) || name.size() != prefix.size() + 6)
            continue;
        auto suffix = name.substr(prefix.size());
        return std::all_of(suffix.begin(), suffix.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        });
    }
    return false;
}

bool plain_folder(fs::path const& path)
{
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error));
}

bool missing(fs::path const& path)
{
    std::error_code error;
    auto status = fs::symlink_status(path, error);
    return status.type() == fs::file_type::not_found;
}

bool registered(Library const& library, fs::path const& path)
{
    auto same = [&](Installed const& entry) { return base::same_path(entry.build, path); };
    return std::any_of(library.versions.begin(), library.versions.end(), same)
        || (library.current && same(*library.current));
}

// Puts the quarantined build back at the folder of the registered build it belongs to, if any.
// Builds of one game differ little, and often not in size, so only a build whose every file hashes
// as recorded is taken for the one that was moved aside.
void restore(Library const& library, fs::path const& root, fs::path const& game)
{
    for (auto const& entry : library.versions) {
        if (!base::same_path(entry.parent / root_name, root) || !missing(entry.build))
            continue;
        if (!platform::move(game, entry.build))
            return;
        // Not this build's files: back into the quarantine, unless that fails, in which case
        // they stay where they are rather than be deleted.
        if (verify(entry, Depth::deep) || !platform::move(entry.build, game))
            return;
    }
}

void clear_root(Library const& library, fs::path const& root)
{
    std::error_code error;
    if (!plain_folder(root) || !has_marker(root))
        return;
    auto canonical = fs::canonical(root, error);
    if (error || !base::same_path(canonical, root))
        return;
    std::vector<fs::path> leftovers;
    std::vector<fs::path> uncommitted;
    for (fs::directory_iterator entries(root, error), end; !error && entries != end; entries.increment(error)) {
        auto const& path = entries->path();
        auto name = path.filename().native();
        if (!plain_folder(path))
            continue;
        if (owned_name(name) && !registered(library, path))
            leftovers.push_back(path);
        else if (plain_folder(path / uncommitted_mark))
            uncommitted.push_back(path);
    }
    for (auto const& build : uncommitted) {
        if (registered(library, build))
            (void)platform::remove_tree(build / uncommitted_mark);
        else
            (void)platform::remove_tree(build);
    }
    for (auto const& leftover : leftovers) {
        auto game = leftover / quarantined_name;
        if (leftover.filename().native().starts_with(quarantine_prefix) && plain_folder(game))
            restore(library, root, game);
        (void)platform::remove_tree(leftover);
    }
}

}

void clear_leftovers(Library const& library, fs::path const& state_path, std::optional<fs::path> const& root)
{
    platform::remove_abandoned_replacements(state_path.parent_path());
    std::vector<fs::path> roots;
    if (root)
        roots.push_back(*root);
    for (auto const& entry : library.versions)
        roots.push_back(entry.parent / root_name);
    // An uninstall that emptied a root may have left its quarantine there; the root is still the
    // preferred location's when it was the last one used.
    if (library.preferred_parent)
        roots.push_back(*library.preferred_parent / root_name);
    for (std::size_t i = 0; i < roots.size(); ++i) {
        bool seen = std::any_of(roots.begin(), roots.begin() + i,
                                [&](fs::path const& other) { return base::same_path(other, roots[i]); });
        if (!seen)
            clear_root(library, roots[i]);
    }
}

}

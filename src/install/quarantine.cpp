#include "install/quarantine.hpp"

#include <charconv>
#include <cstdint>

#include "base/path.hpp"
#include "install/root.hpp"
#include "platform/changes.hpp"

namespace install {
namespace {

using base::fail;

bool same_canonical(fs::path const& path)
{
    std::error_code error;
    auto canonical = fs::canonical(path, error);
    return !error && base::same_path(canonical, path);
}

// The checks of a build folder's surroundings: the folder, the root and its marker are all plain
// (no link on the way) and the root is really the launcher's.
bool plain_build_folder(fs::path const& folder, fs::path const& root)
{
    std::error_code error;
    auto marker = root / marker_name;
    return fs::is_directory(fs::symlink_status(folder, error)) && same_canonical(folder) && same_canonical(root)
        && fs::is_regular_file(fs::symlink_status(marker, error)) && same_canonical(marker) && has_marker(root);
}

fs::path join(std::vector<std::string> const& components, std::size_t count)
{
    fs::path path;
    for (std::size_t i = 0; i < count; ++i)
        path /= components[i];
    return path;
}

}

bool recognised_name(Installed const& build, std::string_view name)
{
    if (!base::is_valid_utf8(name))
        return false;
    if (name.starts_with(staging_prefix))
        return true;
    auto install = install_name(build);
    if (name == install)
        return true;
    auto rest = name.substr(std::min(name.size(), install.size()));
    if (!name.starts_with(install) || !rest.starts_with(" (") || !rest.ends_with(")") || rest.size() < 4)
        return false;
    auto digits = rest.substr(2, rest.size() - 3);
    std::uint32_t number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return error == std::errc() && end == digits.data() + digits.size() && number >= 2
        && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

std::set<std::string> recorded_paths(Installed const& build)
{
    std::set<std::string> paths;
    for (auto const& file : build.files)
        paths.insert(file.relative.lexically_normal().generic_string());
    return paths;
}

Result<void> check_uninstall_files(fs::path const& base, fs::path const& folder, std::set<std::string> const& allowed)
{
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error)
        return fail(messages::cannot_check_files, error);
    for (auto end = fs::directory_iterator(); entries != end; entries.increment(error)) {
        if (error)
            return fail(messages::cannot_check_files, error);
        auto const& path = entries->path();
        if (!same_canonical(path))
            return fail(messages::linked_entry);
        auto status = entries->symlink_status(error);
        if (error)
            return fail(messages::cannot_check_files, error);
        if (fs::is_regular_file(status)) {
            if (!allowed.contains(path.lexically_relative(base).generic_string()))
                return fail(messages::extra_files);
        } else if (fs::is_directory(status)) {
            TRY(check_uninstall_files(base, path, allowed));
        } else {
            return fail(messages::extra_files);
        }
    }
    if (error)
        return fail(messages::cannot_check_files, error);
    return {};
}

Result<std::optional<Quarantine>> quarantine_build(Installed const& build, fs::path const& root)
{
    auto components = base::components(build.build);
    if (components.size() < 2 || !base::same_path(join(components, components.size() - 1), root))
        return fail(messages::outside_root);
    if (!recognised_name(build, components.back()))
        return fail(messages::outside_root);

    std::error_code error;
    auto status = fs::symlink_status(build.build, error);
    if (error && error != std::errc::no_such_file_or_directory)
        return fail(messages::cannot_check_installation, error);
    if (!fs::exists(status))
        return std::optional<Quarantine>();
    if (!plain_build_folder(build.build, root))
        return fail(messages::outside_root);
    TRY(check_uninstall_files(build.build, build.build, recorded_paths(build)));

    auto quarantine = Quarantine::create(root, quarantine_prefix);
    if (!quarantine)
        return fail(messages::cannot_prepare_uninstall, quarantine.error());
    if (auto moved = platform::move(build.build, quarantined_game(*quarantine)); !moved)
        return fail(messages::cannot_move_aside, moved.error());
    return std::optional(std::move(*quarantine));
}

Result<void> restore_quarantine(std::optional<Quarantine>& quarantine, fs::path const& build_folder)
{
    if (!quarantine)
        return {};
    auto game = quarantined_game(*quarantine);
    if (auto moved = platform::move(game, build_folder); !moved) {
        quarantine->release();
        quarantine.reset();
        return fail(messages::cannot_restore, { base::display(game), base::describe(moved.error()) });
    }
    quarantine.reset();
    return {};
}

}

#include "support/builds.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "install/root.hpp"
#include "install/unpack.hpp"
#include "install/verify.hpp"
#include "support/temporary_folder.hpp"

namespace testing_support {

fs::path make_root(fs::path const& parent)
{
    fs::create_directories(parent);
    auto root = parent / install::root_name;
    EXPECT_TRUE(install::prepare_root(root));
    return root;
}

install::Installed make_build(fs::path const& parent, std::string const& name, std::string const& version)
{
    auto root = make_root(parent);
    install::Installed build;
    build.source = parent / "exports" / name;
    build.parent = parent;
    build.build = root / name;
    if (!version.empty())
        build.version = base::Version::parse(version).value();
    for (auto relative : install::required_files) {
        write_file(build.build / relative, std::string(relative) + " of " + name);
        build.files.push_back(install::describe(build.build, fs::path(relative)).value());
    }
    fs::permissions(build.build / install::default_exe, fs::perms::owner_exec, fs::perm_options::add);
    EXPECT_TRUE(install::verify(build, install::Depth::deep));
    return build;
}

void expect_only_healthy_builds(install::Library const& library, fs::path const& root, install::Depth depth)
{
    std::vector<std::string> expected { std::string(install::marker_name) };
    for (auto const& entry : library.versions) {
        EXPECT_TRUE(install::verify(entry, depth)) << entry.build;
        expected.push_back(entry.build.filename().string());
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(root), expected);
}

std::vector<std::string> quarantines_in(fs::path const& root)
{
    std::vector<std::string> found;
    for (auto const& name : names_in(root))
        if (name.starts_with("uninstall-"))
            found.push_back(name);
    return found;
}

std::string naming_quarantine(std::string message, fs::path const& root)
{
    auto found = quarantines_in(root);
    auto at = message.find("{q}");
    if (at == std::string::npos)
        return message;
    EXPECT_EQ(found.size(), 1u) << message;
    if (!found.empty())
        message.replace(at, 3, (root / found.front()).string());
    return message;
}

}

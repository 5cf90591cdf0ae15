#include "support/publisher.hpp"

#include "support/builds.hpp"

namespace testing_support {

Publisher::Publisher(fs::path folder_, DemoOptions game_)
    : folder(std::move(folder_))
    , game(std::move(game_))
{
    fs::create_directories(folder);
    public_key = program_output(ELVARANE_PUBLISH_PATH, { "keygen", "--secret", (folder / "key").string() });
}

void Publisher::release(std::string const& version, std::optional<std::string> const& from)
{
    auto options = game;
    options.version = version;
    make_demo_export(folder / version, options);
    if (from)
        pack_release(serve, catalog, version, folder / version, std::pair { *from, folder / *from });
    else
        pack_release(serve, catalog, version, folder / version);
    write_file(serve / "macos-universal" / "catalog.json",
               program_output(ELVARANE_PUBLISH_PATH, { "sign-catalog", catalog.string(), "--key", (folder / "key").string() }));
}

nlohmann::json Publisher::entry(std::string const& version) const
{
    auto const listed = nlohmann::json::parse(read_file(catalog));
    for (auto const& release : listed["releases"])
        if (release["version"] == version)
            return release;
    return nullptr;
}

fs::path Publisher::artifact(nlohmann::json const& artifact) const
{
    return serve / "macos-universal" / fs::path(artifact["url"].get<std::string>()).filename();
}

Flow::Flow(DemoOptions game)
    : publisher(folder / "publish", std::move(game))
{
}

void Flow::settings(std::string const& port) const
{
    write_file(folder / "settings.json", nlohmann::json { { "download_base_url", "https://127.0.0.1:" + port + "/" },
                                                          { "catalog_key", publisher.public_key } }
                                             .dump());
    ::setenv("ELVARANE_LAUNCHER_SETTINGS", (folder / "settings.json").c_str(), 1);
}

install::Library Flow::library() const
{
    return install::load(state).value();
}

std::vector<install::Installed> Flow::rolling() const
{
    std::vector<install::Installed> found;
    for (auto const& entry : library().versions)
        if (entry.rolling)
            found.push_back(entry);
    return found;
}

void Flow::expect_consistent() const
{
    expect_only_healthy_builds(library(), root, install::Depth::deep);
}

}

// Releases published the way the game's makers do: packed by the dev kit, listed in a catalog,
// signed with elvarane-publish and served by the local download service.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "install/state.hpp"
#include "support/demo.hpp"
#include "support/temporary_folder.hpp"

namespace testing_support {

struct Publisher {
    explicit Publisher(fs::path folder, DemoOptions game = { .pck_bytes = 200000 });

    // Makes a demo build of `version` and publishes it, with a delta from the release `from`.
    void release(std::string const& version, std::optional<std::string> const& from = {});
    // The catalog's entry of `version`, or null.
    nlohmann::json entry(std::string const& version) const;
    // Where the service keeps one artifact of an entry.
    fs::path artifact(nlohmann::json const& artifact) const;

    fs::path folder;
    fs::path serve = folder / "serve";
    fs::path catalog = folder / "catalog.json";
    DemoOptions game;
    std::string public_key;
};

// One launcher's library in a folder of its own (per-user data in data/, builds in Games/), fed by
// a publisher; settings() points the launchers started afterwards at its download service.
struct Flow {
    explicit Flow(DemoOptions game = { .pck_bytes = 200000 });

    void settings(std::string const& port) const;
    install::Library library() const;
    std::vector<install::Installed> rolling() const;
    // Every registered build is healthy and the root holds nothing but them and its marker.
    void expect_consistent() const;

    TemporaryFolder folder;
    Publisher publisher;
    fs::path games = folder / "Games";
    fs::path root = games / "Elvarane";
    fs::path state = folder / "data" / "com.elvarane.launcher" / "install.json";
};

}

#include <fstream>

#include <gtest/gtest.h>

#include "shell/rendering.hpp"
#include "support/temporary_folder.hpp"

namespace {

namespace fs = std::filesystem;

TEST(Rendering, only_a_render_node_counts_as_graphics_hardware)
{
    testing_support::TemporaryFolder folder;
    struct Case {
        char const* name;
        std::vector<char const*> devices;
        bool software_only;
    };
    // A display controller alone (card0) cannot run OpenGL for an unprivileged process.
    for (auto const& c : std::vector<Case> {
             { "no devices", {}, true },
             { "a display controller only", { "card0", "by-path" }, true },
             { "a render node", { "card0", "renderD128" }, false },
             { "a second render node", { "renderD129" }, false },
         }) {
        auto devices = folder.path() / c.name;
        fs::create_directories(devices);
        for (auto const* device : c.devices)
            std::ofstream(devices / device) << "";
        EXPECT_EQ(shell::software_opengl_only(devices), c.software_only) << c.name;
    }
    EXPECT_TRUE(shell::software_opengl_only(folder.path() / "missing"));
}

}

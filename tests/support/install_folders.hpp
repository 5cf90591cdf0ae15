// The folders of a test that changes installed builds: a temporary folder with the state file's
// place and the launcher root in "Games". A fault a test armed is disarmed after it.
#pragma once

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/changes.hpp"
#include "support/temporary_folder.hpp"

namespace testing_support {

struct InstallFolders : ::testing::Test {
    TemporaryFolder folder;
    std::filesystem::path state = folder / "data" / "install.json";
    std::filesystem::path games = folder / "Games";
    std::filesystem::path root = games / "Elvarane";

    void TearDown() override { platform::disarm_fault(); }
};

}

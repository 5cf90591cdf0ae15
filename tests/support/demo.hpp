// Demo game exports from the dev kit, for tests that install real (small) builds.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "install/state.hpp"
#include "install/unpack.hpp"

namespace testing_support {

namespace fs = std::filesystem;

struct DemoOptions {
    std::string version = "1.0.0";
    std::string seconds = "2";
    std::size_t pck_bytes = 65536;
    std::vector<std::string> flags; // "--unsigned", "--not-notarized", "--bundle-name", "X.app"
};

// Writes FOLDER/Elvarane-macOS-notarized.zip with the dev kit's builder.
void make_demo_export(fs::path const& folder, DemoOptions const& options = {});

fs::path dev_kit();

// Runs a program to its end and answers its standard output, without the final line feeds; a
// failed run fails the calling test.
std::string program_output(fs::path const& program, std::vector<std::string> arguments);

// The development build's system tools: bsdtar and the dev kit's signature stand-ins.
install::SystemTools dev_tools();

}

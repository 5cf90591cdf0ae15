// Demo game exports from the dev kit, for tests that install real (small) builds.
#pragma once

#include <filesystem>
#include <optional>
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

// Packs `build` as release `version` with the dev kit's release pipeline into SERVE and CATALOG,
// with a delta from `from` (version, build folder) when given.
void pack_release(fs::path const& serve, fs::path const& catalog, std::string const& version, fs::path const& build,
                  std::optional<std::pair<std::string, fs::path>> const& from = std::nullopt);

// Runs a program to its end and answers its standard output, without the final line feeds; a
// failed run fails the calling test.
std::string program_output(fs::path const& program, std::vector<std::string> arguments);

// A program run to its end: exit status, standard output and standard error, untouched. Outputs
// are small, so reading one pipe after the other cannot fill the second.
struct ProgramRun {
    int status;
    std::string output;
    std::string errors;
};
ProgramRun run_program(fs::path const& program, std::vector<std::string> arguments);

// The development build's system tools: bsdtar and the dev kit's signature stand-ins.
install::SystemTools dev_tools();

}

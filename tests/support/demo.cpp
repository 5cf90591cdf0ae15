#include "support/demo.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "main/settings.hpp"
#include "platform/process.hpp"
#include "support/made_once.hpp"
#include "support/temporary_folder.hpp"

namespace testing_support {

fs::path dev_kit()
{
    return ELVARANE_DEV_KIT_DIR;
}

void make_demo_export(fs::path const& folder, DemoOptions const& options)
{
    std::vector<std::string> arguments { "--version", options.version, "--seconds", options.seconds, "--pck-bytes",
                                         std::to_string(options.pck_bytes) };
    arguments.insert(arguments.end(), options.flags.begin(), options.flags.end());
    auto key = arguments;
    key.insert(key.begin(), { "demo export", read_file(dev_kit() / "make-demo-export"), read_file(dev_kit() / "sha256-files") });
    auto made = made_once(key_of(key), [&](fs::path const& store) {
        platform::Command command { .program = dev_kit() / "make-demo-export" };
        command.arguments = { store.string() };
        command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
        command.errors = platform::Stdio::inherit;
        auto process = platform::Process::spawn(command);
        if (!process || !process->wait().value().succeeded())
            throw std::runtime_error("make-demo-export failed for " + folder.string());
    });
    copy_into(made, folder);
}

void pack_release(fs::path const& serve, fs::path const& catalog, std::string const& version, fs::path const& build,
                  std::optional<std::pair<std::string, fs::path>> const& from)
{
    std::vector<std::string> key { "release", read_file(dev_kit() / "pack-release"), read_file(dev_kit() / "devkit_pwr.py"),
                                   version, from ? from->first : "no delta",
                                   fs::exists(catalog) ? read_file(catalog) : "no catalog" };
    std::vector<fs::path> folders { build };
    if (from)
        folders.push_back(from->second);
    // The script adds its artifacts to SERVE under names made of their digests and the release to
    // the catalog; the store keeps both, and the catalog is copied over the one it started from.
    auto made = made_once(key_of(key, folders), [&](fs::path const& store) {
        if (fs::exists(catalog))
            fs::copy_file(catalog, store / "catalog.json");
        std::vector<std::string> arguments { "--out", (store / "serve").string(), "--catalog",
                                             (store / "catalog.json").string(), "--version", version };
        if (from)
            arguments.insert(arguments.end(), { "--from-version", from->first, "--from", from->second.string() });
        arguments.push_back(build.string());
        auto run = run_program(dev_kit() / "pack-release", std::move(arguments));
        if (run.status != 0)
            throw std::runtime_error("pack-release failed for " + build.string() + ": " + run.errors);
    });
    copy_into(made / "serve", serve);
    fs::create_directories(catalog.parent_path());
    fs::copy_file(made / "catalog.json", catalog, fs::copy_options::overwrite_existing);
}

std::string program_output(fs::path const& program, std::vector<std::string> arguments)
{
    auto process = platform::Process::spawn({ .program = program, .arguments = std::move(arguments),
                                              .output = platform::Stdio::pipe, .errors = platform::Stdio::inherit })
                       .value();
    auto output = process.read_output().value();
    EXPECT_TRUE(process.wait().value().succeeded()) << program;
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

ProgramRun run_program(fs::path const& program, std::vector<std::string> arguments)
{
    auto process = platform::Process::spawn({ .program = program, .arguments = std::move(arguments),
                                              .output = platform::Stdio::pipe, .errors = platform::Stdio::pipe })
                       .value();
    auto output = process.read_output().value();
    auto errors = process.read_errors().value();
    return { process.wait().value().code(), output, errors };
}

install::SystemTools dev_tools()
{
    auto settings = launcher::built_in_settings();
    return { settings.extract_command, settings.codesign_command, settings.policy_command };
}

}

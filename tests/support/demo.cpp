#include "support/demo.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "main/settings.hpp"
#include "platform/process.hpp"

namespace testing_support {

fs::path dev_kit()
{
    return ELVARANE_DEV_KIT_DIR;
}

void make_demo_export(fs::path const& folder, DemoOptions const& options)
{
    platform::Command command { .program = dev_kit() / "make-demo-export" };
    command.arguments = { folder.string(), "--version", options.version, "--seconds", options.seconds, "--pck-bytes",
                          std::to_string(options.pck_bytes) };
    command.arguments.insert(command.arguments.end(), options.flags.begin(), options.flags.end());
    command.errors = platform::Stdio::inherit;
    auto process = platform::Process::spawn(command);
    if (!process || !process->wait().value().succeeded())
        throw std::runtime_error("make-demo-export failed for " + folder.string());
}

void pack_release(fs::path const& serve, fs::path const& catalog, std::string const& version, fs::path const& build,
                  std::optional<std::pair<std::string, fs::path>> const& from)
{
    std::vector<std::string> arguments { "--out", serve.string(), "--catalog", catalog.string(), "--version", version };
    if (from)
        arguments.insert(arguments.end(), { "--from-version", from->first, "--from", from->second.string() });
    arguments.push_back(build.string());
    program_output(dev_kit() / "pack-release", std::move(arguments));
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

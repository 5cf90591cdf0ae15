#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "platform/process.hpp"
#include "support/temporary_folder.hpp"

using namespace std::chrono_literals;
using platform::Command;
using platform::Process;
using platform::Stdio;

namespace {

Process shell(std::string script, Stdio output = Stdio::null)
{
    return Process::spawn(Command { .program = "/bin/sh", .arguments = { "-c", std::move(script) }, .output = output })
        .value();
}

}

TEST(Process, reports_exit_codes_signals_and_output)
{
    auto ok = shell("exit 0");
    EXPECT_TRUE(ok.wait().value().succeeded());
    auto three = shell("exit 3");
    auto status = three.wait().value();
    EXPECT_TRUE(status.exited());
    EXPECT_EQ(status.code(), 3);
    EXPECT_FALSE(status.succeeded());

    auto talker = shell("printf 'a b'; printf ' c' >&2", Stdio::pipe);
    EXPECT_EQ(talker.read_output().value(), "a b");
    EXPECT_TRUE(talker.wait().value().succeeded());

    auto sleeper = shell("sleep 30");
    EXPECT_FALSE(sleeper.try_wait().value());
    ASSERT_FALSE(sleeper.kill());
    auto killed = sleeper.wait().value();
    EXPECT_FALSE(killed.exited());
    EXPECT_EQ(killed.signal(), SIGKILL);
}

TEST(Process, a_program_that_cannot_run_is_an_error_not_an_exit_status)
{
    testing_support::TemporaryFolder folder;
    testing_support::write_file(folder / "not-executable", "#!/bin/sh\n");
    for (auto const& program : { folder / "missing", folder / "not-executable", folder.path() }) {
        SCOPED_TRACE(program);
        auto process = Process::spawn(Command { .program = program });
        ASSERT_FALSE(process);
        EXPECT_TRUE(process.error() == std::errc::no_such_file_or_directory
                    || process.error() == std::errc::permission_denied)
            << process.error().message();
    }
}

TEST(Process, passes_arguments_unchanged_and_runs_in_the_working_folder)
{
    testing_support::TemporaryFolder folder;
    auto process = Process::spawn(Command {
                                      .program = "/bin/sh",
                                      .arguments = { "-c", "pwd; printf '%s|' \"$@\"", "sh", "a b", "$(x)", "*" },
                                      .working_folder = folder.path(),
                                      .output = Stdio::pipe,
                                  })
                       .value();
    EXPECT_EQ(process.read_output().value(), folder.path().string() + "\na b|$(x)|*|");
    process.wait().value();
}

TEST(Process, wait_for_returns_when_the_child_ends_not_at_the_deadline)
{
    auto quick = shell("sleep 0.05");
    auto start = std::chrono::steady_clock::now();
    auto status = quick.wait_for(10s).value();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->succeeded());
    // Generous: the point is that it did not sit out the ten seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    auto slow = shell("sleep 30");
    EXPECT_FALSE(slow.wait_for(20ms).value());
    slow.kill();
    slow.wait().value();
}

TEST(Process, pipes_standard_input)
{
    auto cat = Process::spawn(Command { .program = "/bin/cat", .input = Stdio::pipe, .output = Stdio::pipe }).value();
    ASSERT_EQ(::write(cat.input_fd(), "secret\n", 7), 7);
    cat.close_input();
    EXPECT_EQ(cat.read_output().value(), "secret\n");
    EXPECT_TRUE(cat.wait().value().succeeded());
}

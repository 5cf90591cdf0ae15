#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "platform/process.hpp"
#include "shell/instance_lock.hpp"
#include "support/temporary_folder.hpp"

using namespace std::chrono_literals;
using shell::InstanceLock;
using Outcome = InstanceLock::Outcome;

TEST(InstanceLock, one_holder_at_a_time_until_it_lets_go)
{
    testing_support::TemporaryFolder folder;
    auto file = folder / "config" / ".instance.lock"; // its folder is made on the way
    std::optional<InstanceLock> first = InstanceLock::take(file);
    EXPECT_EQ(first->outcome(), Outcome::held);
    EXPECT_EQ(InstanceLock::take(file).outcome(), Outcome::another_runs);

    // A moved lock is still held; the one moved from lets nothing go.
    InstanceLock moved = std::move(*first);
    first.reset();
    EXPECT_EQ(moved.outcome(), Outcome::held);
    EXPECT_EQ(InstanceLock::take(file).outcome(), Outcome::another_runs);

    moved = InstanceLock {};
    EXPECT_EQ(InstanceLock::take(file).outcome(), Outcome::held);
}

TEST(InstanceLock, another_process_holding_it_is_seen_and_its_end_frees_the_lock)
{
    testing_support::TemporaryFolder folder;
    auto file = folder / ".instance.lock";
    // One process takes it and holds it to its end. flock(1) is always a second process, whether
    // it runs the command or locks a descriptor it shares, and under load it can still be alive,
    // holding the lock, just after the process that started it was killed.
    auto other = platform::Process::spawn({ .program = "/usr/bin/python3",
                                            .arguments = { "-c",
                                                           "import fcntl, sys, time\n"
                                                           "lock = open(sys.argv[1], 'w')\n"
                                                           "fcntl.flock(lock, fcntl.LOCK_EX)\n"
                                                           "time.sleep(5)\n",
                                                           file.string() } })
                     .value();
    auto seen = Outcome::held;
    for (int i = 0; i < 200 && (seen = InstanceLock::take(file).outcome()) != Outcome::another_runs; ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(seen, Outcome::another_runs);
    (void)other.kill();
    (void)other.wait();
    EXPECT_EQ(InstanceLock::take(file).outcome(), Outcome::held);
}

TEST(InstanceLock, a_child_started_while_holding_it_does_not_keep_it)
{
    // The game outlives the launcher: it must not keep the next launcher from starting.
    testing_support::TemporaryFolder folder;
    auto file = folder / ".instance.lock";
    std::optional<InstanceLock> lock = InstanceLock::take(file);
    ASSERT_EQ(lock->outcome(), Outcome::held);
    auto game = platform::Process::spawn({ .program = "/bin/sleep", .arguments = { "5" } }).value();
    lock.reset();
    EXPECT_EQ(InstanceLock::take(file).outcome(), Outcome::held);
    (void)game.kill();
    (void)game.wait();
}

TEST(InstanceLock, a_lock_file_that_cannot_be_made_leaves_the_launcher_unguarded)
{
    testing_support::TemporaryFolder folder;
    testing_support::write_file(folder / "config", "a file where the folder would be");
    EXPECT_EQ(InstanceLock::take(folder / "config" / ".instance.lock").outcome(), Outcome::unavailable);
}

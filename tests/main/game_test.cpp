#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "main/game.hpp"
#include "support/temporary_folder.hpp"

using namespace launcher;
using namespace std::chrono_literals;

TEST(Game, notices_a_game_that_ended_on_its_own_at_the_next_question)
{
    Game game;
    EXPECT_FALSE(game.running().value());
    auto quick = platform::Process::spawn({ .program = "/bin/sleep", .arguments = { "0.1" } }).value();
    auto pid = quick.id();
    ASSERT_TRUE(game.track(std::move(quick)));
    EXPECT_TRUE(game.running().value());
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(game.running().value());
    // Asking collected the ended child: no zombie is left behind.
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST(Game, the_operation_lock_is_shared_with_other_launcher_processes_through_the_data_folder)
{
    testing_support::TemporaryFolder folder;
    std::filesystem::create_directories(folder / "data");
    auto state = folder / "data" / "install.json";
    Game window, headless; // two launcher runs, as far as the folder lock can tell
    {
        auto held = window.operation(LockMode::try_once, state);
        ASSERT_TRUE(held) << held.error();
        EXPECT_EQ(headless.operation(LockMode::try_once, state).error(), "Another launcher operation is active.");
        EXPECT_EQ(window.operation(LockMode::try_once, state).error(), "Another launcher operation is active.");
    }
    EXPECT_TRUE(headless.operation(LockMode::try_once, state));
    // The lock leaves nothing behind in the user's folder.
    EXPECT_TRUE(std::filesystem::is_empty(folder / "data"));
}

TEST(Game, the_operation_lock_creates_nothing_and_leaves_an_unusable_data_folder_to_the_operation)
{
    testing_support::TemporaryFolder folder;
    Game game;
    // No data folder yet: nothing is created just to lock it.
    EXPECT_TRUE(game.operation(LockMode::try_once, folder / "data" / "install.json"));
    EXPECT_FALSE(std::filesystem::exists(folder / "data"));
    // The data folder's path is a file: the lock does not speak for the operation.
    std::ofstream(folder / "file") << "x";
    EXPECT_TRUE(game.operation(LockMode::wait, folder / "file" / "install.json"));
}

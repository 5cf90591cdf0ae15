// The launcher's exit as the commands see it: long work stops and nothing is installed.
#include <gtest/gtest.h>

#include <thread>

#include "main/commands.hpp"
#include "main/queue_host.hpp"
#include "support/demo.hpp"
#include "support/temporary_folder.hpp"

using namespace launcher;
using namespace std::chrono_literals;
using testing_support::TemporaryFolder;
namespace fs = std::filesystem;

TEST(Exit, stops_an_install_in_flight_and_installs_nothing)
{
    TemporaryFolder folder;
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    testing_support::make_demo_export(folder / "export");
    // The signature check says that it runs and then takes a minute.
    auto settings = built_in_settings();
    settings.codesign_command = { "/bin/sh", "-c", "touch \"$0\"; exec sleep 60", (folder / "checking").string() };
    QueueHost host;
    Context context { settings, {}, host };
    Dispatcher dispatcher(context, launcher_commands());

    std::optional<Reply> reply;
    bool answered = false;
    dispatcher.dispatch("install_game", { { "source", (folder / "export").string() }, { "parent", (folder / "games").string() } },
                        [&](Reply r) {
                            reply = std::move(r);
                            answered = true;
                        });
    for (int i = 0; i < 400 && !fs::exists(folder / "checking"); ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(folder / "checking"));

    dispatcher.begin_exit();
    ASSERT_TRUE(dispatcher.wait_for_work(std::chrono::steady_clock::now() + 20s));
    host.run_until(answered);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->value, "Elvarane Launcher is closing.");
    // No build, staged or registered.
    EXPECT_EQ(testing_support::names_in(folder / "games" / "Elvarane"), std::vector<std::string> { ".elvarane-launcher" });
    EXPECT_FALSE(fs::exists(folder / "data" / "com.elvarane.launcher" / "install.json"));
}

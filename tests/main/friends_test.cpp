#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include "main/commands.hpp"
#include "main/queue_host.hpp"
#include "social/authenticate.hpp"
#include "support/friends.hpp"

using namespace launcher;
using namespace std::chrono_literals;

namespace {

struct FriendsCommand : ::testing::Test {
    testing_support::TemporaryFolder folder;
    testing_support::HelperScript helper;
    QueueHost host;
    Context context { built_in_settings(), {}, host };

    void SetUp() override
    {
        ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
        auto options = testing_support::test_options("https://127.0.0.1:9");
        options.sign_in_limit = 10min;
        options.failure_memory = 10min;
        context.social_client = std::make_unique<social::Social>(options);
    }
};

}

TEST_F(FriendsCommand, a_slow_sign_in_holds_up_no_other_command)
{
    helper.delay("forever");
    Dispatcher dispatcher(context, launcher_commands());
    // More Friends requests than the runtime has threads, all waiting for the one sign-in.
    std::vector<Reply> friends;
    bool all = false;
    for (int i = 0; i < 5; ++i)
        dispatcher.dispatch("friends_request", { { "action", { { "op", "notifications" } } } }, [&](Reply reply) {
            friends.push_back(std::move(reply));
            all = friends.size() == 5;
        });
    // A blocking-pool command passes through the runtime, and a dispatcher command runs at once.
    (void)host.call(dispatcher, "list_releases", { { "root", folder.path().string() } });
    EXPECT_TRUE(host.call(dispatcher, "patch_notes").ok);
    EXPECT_TRUE(friends.empty());

    // Ending the helper ends the sign-in; every request gets its outcome, from one helper run.
    while (helper.runs().empty())
        std::this_thread::sleep_for(10ms);
    ::kill(helper.runs()[0], SIGKILL);
    host.run_until(all);
    for (auto const& reply : friends) {
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, social::messages::cannot_sign_in);
    }
    EXPECT_EQ(helper.runs().size(), 1u);
}

TEST_F(FriendsCommand, refuses_a_call_without_an_action_before_any_sign_in)
{
    Dispatcher dispatcher(context, launcher_commands());
    EXPECT_EQ(host.call(dispatcher, "friends_request").value, "command friends_request missing required key action");
    EXPECT_EQ(host.call(dispatcher, "friends_request", { { "action", { { "op", "read" }, { "id", "x" } } } }).value,
              "invalid args `action` for command `friends_request`: missing field `through`");
    EXPECT_TRUE(helper.runs().empty());
}

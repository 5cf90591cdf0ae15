#include <gtest/gtest.h>

#include <cstdlib>

#include "built_in_settings.hpp"
#include "platform/process.hpp"
#include "social/sign_in_settings.hpp"
#include "support/demo.hpp"
#include "support/dev_service.hpp"
#include "support/friends.hpp"
#include "support/session.hpp"
#include "support/temporary_folder.hpp"

using nlohmann::json;
using testing_support::TemporaryFolder;

namespace {

// The local Friends service and the developer settings that point the launcher at it.
struct FriendsFlow : ::testing::Test {
    TemporaryFolder folder;
    testing_support::Certificate const& certificate = testing_support::test_certificate(); // sets CURL_CA_BUNDLE
    testing_support::DevService service { { "friends", "--cert", certificate.cert.string(), "--key", certificate.key.string() } };

    void SetUp() override
    {
        testing_support::write_file(folder / "settings.json",
                                    json { { "friends_base_url", "https://127.0.0.1:" + service.port() } }.dump());
        ::setenv("ELVARANE_LAUNCHER_SETTINGS", (folder / "settings.json").c_str(), 1);
    }
    void TearDown() override { ::unsetenv("ELVARANE_LAUNCHER_SETTINGS"); }

    json call(testing_support::LauncherSession& launcher, json action)
    {
        auto reply = launcher.call("friends_request", { { "action", std::move(action) } });
        EXPECT_TRUE(reply["ok"]) << reply.dump();
        return reply["result"];
    }
};

struct Invoked {
    int status;
    std::string output;
    std::string errors;
};

// One `elvarane-launcher invoke` run with its standard output and error.
Invoked invoke(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "invoke");
    auto process = platform::Process::spawn({ .program = ELVARANE_LAUNCHER_PATH, .arguments = arguments,
                                              .output = platform::Stdio::pipe, .errors = platform::Stdio::pipe })
                       .value();
    auto output = process.read_output().value();
    auto errors = process.read_errors().value();
    auto status = process.wait().value();
    return { status.exited() ? status.code() : -1, output, errors };
}

}

TEST_F(FriendsFlow, two_players_become_friends_and_exchange_a_message)
{
    testing_support::LauncherSession ada(folder / "ada"), bob(folder / "bob");

    // First use creates each profile.
    auto ada_snapshot = call(ada, { { "op", "snapshot" } });
    ASSERT_TRUE(ada_snapshot["profile"].is_object()) << ada_snapshot.dump();
    auto ada_id = ada_snapshot["social"]["self"]["id"].get<std::string>();
    auto bob_snapshot = call(bob, { { "op", "snapshot" } });
    auto bob_id = bob_snapshot["social"]["self"]["id"].get<std::string>();
    auto bob_code = bob_snapshot["social"]["self"]["code"].get<std::string>();
    ASSERT_NE(ada_id, bob_id);
    ASSERT_EQ(bob_code.size(), 8u);
    EXPECT_EQ(bob_code.find_first_not_of("23456789ABCDEFGHJKLMNPQRSTUVWXYZ"), std::string::npos);

    auto renamed = call(bob, { { "op", "settings" }, { "settings", { { "name", "Bob Builder" }, { "avatar", "moon" } } } });
    EXPECT_EQ(renamed["social"]["self"]["name"], "Bob Builder");

    auto found = call(ada, { { "op", "search" }, { "query", "bob b" } });
    ASSERT_EQ(found["matches"].size(), 1u) << found.dump();
    EXPECT_EQ(found["matches"][0]["id"], bob_id);
    auto by_code = call(ada, { { "op", "profile" }, { "target", bob_code.substr(0, 4) + "-" + bob_code.substr(4) } });
    EXPECT_EQ(by_code["detail"]["name"], "Bob Builder");

    EXPECT_EQ(call(ada, { { "op", "add" }, { "code", bob_code } })["message"], "Friend request sent.");
    EXPECT_EQ(call(bob, { { "op", "notifications" } })["incoming"], 1);
    auto accepted = call(bob, { { "op", "respond" }, { "id", ada_id }, { "accept", true } });
    ASSERT_EQ(accepted["entries"].size(), 1u);
    EXPECT_EQ(accepted["entries"][0]["state"], "friend");

    json send = { { "op", "send" }, { "id", bob_id }, { "body", "Hello Bob" }, { "nonce", "000102030405060708090a0b0c0d0e0f" } };
    auto sent = call(ada, send);
    EXPECT_EQ(sent["message"]["body"], "Hello Bob");
    EXPECT_EQ(call(ada, send)["message"], sent["message"]); // a retried send is stored once

    EXPECT_EQ(call(bob, { { "op", "notifications" } })["unread"], (json { { ada_id, 1 } }));
    auto conversation = call(bob, { { "op", "messages" }, { "id", ada_id } });
    ASSERT_EQ(conversation["messages"].size(), 1u);
    EXPECT_EQ(conversation["messages"][0]["sender"], ada_id);
    EXPECT_EQ(conversation["more"], false);
    call(bob, { { "op", "read" }, { "id", ada_id }, { "through", conversation["messages"][0]["id"] } });
    auto after_reading = call(bob, { { "op", "notifications" } });
    EXPECT_EQ(after_reading["unread"], json::object());
    EXPECT_EQ(after_reading["incoming"], 0);
    EXPECT_EQ(call(ada, { { "op", "snapshot" } })["social"]["friends"][0]["id"], bob_id);
}

TEST_F(FriendsFlow, failures_never_show_the_client_secret_or_the_token)
{
    auto secret = (*social::parse_sign_in_settings(built_in::friends_sign_in_settings))[4];
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    struct Case {
        std::string_view why;
        std::vector<std::string> arguments;
        std::string errors;
    } const cases[] = {
        { "a failed sign-in", { "friends_request", R"({"action":{"op":"snapshot"}})" },
          "Could not sign in to Elvarane Friends. Check your connection and retry.\n" },
        { "a failed request", { "friends_request", R"({"action":{"op":"messages","id":"0123456789abcdef0123456789abcdef"}})" },
          "Set up your Friends profile first.\n" },
        { "a malformed action", { "friends_request", R"({"action":{"op":"nope"}})" },
          "invalid args `action` for command `friends_request`: unknown variant `nope`, expected one of `snapshot`, "
          "`profile`, `search`, `add`, `respond`, `settings`, `notifications`, `messages`, `send`, `read`\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        testing_support::HelperScript helper;
        if (c.why == "a failed sign-in")
            helper.exit_status(3);
        auto invoked = invoke(c.arguments);
        EXPECT_EQ(invoked.status, 1);
        EXPECT_EQ(invoked.output, "");
        EXPECT_EQ(invoked.errors, c.errors);
        for (auto const& text : { invoked.output, invoked.errors }) {
            EXPECT_EQ(text.find(secret), std::string::npos);
            EXPECT_EQ(text.find("eyJ"), std::string::npos); // every token of the helper starts so
        }
    }
}

TEST(FriendsSeed, gives_the_demo_players_friends_requests_and_messages)
{
    TemporaryFolder folder;
    auto const& certificate = testing_support::test_certificate();
    testing_support::DevService service({ "friends", "--cert", certificate.cert.string(), "--key", certificate.key.string(), "--seed",
                                          (testing_support::dev_kit() / "friends-seed.json").string() });
    testing_support::write_file(folder / "settings.json", json { { "friends_base_url", "https://127.0.0.1:" + service.port() } }.dump());
    ::setenv("ELVARANE_LAUNCHER_SETTINGS", (folder / "settings.json").c_str(), 1);
    testing_support::HelperScript helper;
    helper.device("demo-ada");
    testing_support::LauncherSession ada(folder / "ada");
    ::unsetenv("ELVARANE_LAUNCHER_SETTINGS");

    auto snapshot = ada.call("friends_request", { { "action", { { "op", "snapshot" } } } })["result"]["social"];
    EXPECT_EQ(snapshot["self"]["name"], "Ada");
    std::vector<std::string> friends, requests;
    for (auto const& player : snapshot["friends"])
        friends.push_back(player["name"]);
    for (auto const& player : snapshot["requests"])
        requests.push_back(player["name"].get<std::string>() + " " + player["state"].get<std::string>());
    std::sort(friends.begin(), friends.end());
    std::sort(requests.begin(), requests.end());
    EXPECT_EQ(friends, (std::vector<std::string> { "Bruno", "Cyra" }));
    EXPECT_EQ(requests, (std::vector<std::string> { "Dov incoming", "Eiko outgoing" }));
    EXPECT_FALSE(snapshot["catalog"].empty());
    auto notifications = ada.call("friends_request", { { "action", { { "op", "notifications" } } } })["result"];
    EXPECT_EQ(notifications["incoming"], 1);
    EXPECT_EQ(notifications["unread"].size(), 2u);
}

TEST(DevServices, a_port_another_service_holds_is_refused)
{
    auto const& certificate = testing_support::test_certificate();
    testing_support::DevService first({ "friends", "--cert", certificate.cert.string(), "--key", certificate.key.string() });
    auto second = testing_support::run_program(ELVARANE_DEVSERVE_PATH, { "friends", "--cert", certificate.cert.string(), "--key",
                                                                         certificate.key.string(), "--port", first.port() });
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.errors, "could not listen on 127.0.0.1:" + first.port() + "\n");
}

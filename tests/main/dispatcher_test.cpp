#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <stdexcept>

#include "main/dispatcher.hpp"
#include "main/queue_host.hpp"
#include "support/temporary_folder.hpp"

using namespace launcher;
using namespace std::chrono_literals;

namespace {

// A test owns the per-user data folder, so the lock file lands in its temporary folder.
struct DispatcherTest : ::testing::Test {
    testing_support::TemporaryFolder folder;
    QueueHost host;
    Context context { built_in_settings(), {}, host };

    void SetUp() override { ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1); }

    Reply call(Dispatcher& dispatcher, std::string_view name, Json arguments = Json::object())
    {
        return host.call(dispatcher, name, std::move(arguments));
    }
};

CommandSpec echo_all_types()
{
    using enum ArgumentKind;
    return { "typed", RunsOn::blocking_pool,
             { { "title", string }, { "root", path }, { "catalog", optional_path }, { "version", version },
               { "repair", boolean }, { "action", action } },
             [](Context&, Arguments const& a) -> base::Result<Json> {
                auto title = TRY(a.string("title"));
                auto root = TRY(a.path("root"));
                auto catalog = TRY(a.optional_path("catalog"));
                auto version = TRY(a.version("version"));
                auto repair = TRY(a.boolean("repair"));
                auto action = TRY(a.action("action"));
                return Json { title, root.string(), catalog ? catalog->string() : "", version.text(), repair,
                              static_cast<int>(action) };
            } };
}

Json good_arguments()
{
    return { { "title", "t" }, { "root", "/r" }, { "version", "1.0.0-beta+b" }, { "repair", false },
             { "action", "uninstall" } };
}

}

TEST_F(DispatcherTest, finds_commands_by_exact_name_only)
{
    Dispatcher dispatcher(context, { { "patch_notes", RunsOn::dispatcher, {},
                                       [](Context&, Arguments const&) -> base::Result<Json> { return 1; } } });
    EXPECT_EQ(call(dispatcher, "patch_notes").value, 1);
    for (auto name : { "Patch_notes", "patch_notes ", "patch", "" }) {
        auto reply = call(dispatcher, name);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, base::fill("Command {} not found", name));
    }
}

TEST_F(DispatcherTest, a_result_holding_a_path_that_is_not_utf8_becomes_an_error)
{
    Dispatcher dispatcher(context, { { "bad_path", RunsOn::blocking_pool, {},
                                       [](Context&, Arguments const&) -> base::Result<Json> {
                                           return Json { { "path", "/games/\xFF" } };
                                       } } });
    auto reply = call(dispatcher, "bad_path");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "path contains invalid UTF-8 characters");
}

TEST_F(DispatcherTest, refuses_bad_arguments_in_table_order_before_any_work)
{
    Dispatcher dispatcher(context, { echo_all_types() });
    auto ok = call(dispatcher, "typed", good_arguments());
    ASSERT_TRUE(ok.ok) << ok.value;
    EXPECT_EQ(ok.value, (Json { "t", "/r", "", "1.0.0-beta+b", false, 3 }));

    struct Case {
        char const* why;
        Json change;
        char const* error;
    } const cases[] = {
        { "missing first key", { { "title", nullptr } }, "command typed missing required key title" },
        { "two bad keys: the first in table order wins", { { "root", 5 }, { "title", 5 } },
          "invalid args `title` for command `typed`: invalid type: integer `5`, expected a string" },
        { "path not a string", { { "root", true } },
          "invalid args `root` for command `typed`: invalid type: boolean `true`, expected path string" },
        { "optional path of the wrong type", { { "catalog", 1 } },
          "invalid args `catalog` for command `typed`: invalid type: integer `1`, expected path string" },
        { "short version", { { "version", "1.0" } },
          "invalid args `version` for command `typed`: unexpected end of input after minor version number" },
        { "boolean as text", { { "repair", "false" } },
          "invalid args `repair` for command `typed`: invalid type: string \"false\", expected a boolean" },
        { "unknown action", { { "action", "delete" } },
          "invalid args `action` for command `typed`: unknown variant `delete`, expected one of `location`, "
          "`select`, `repair`, `uninstall`, `latest`" },
        { "missing last key", { { "action", nullptr } }, "command typed missing required key action" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        auto arguments = good_arguments();
        for (auto const& [key, value] : c.change.items()) {
            if (value.is_null())
                arguments.erase(key);
            else
                arguments[key] = value;
        }
        auto reply = call(dispatcher, "typed", arguments);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, c.error);
    }
    // Null and absent both mean an optional argument is not given.
    auto with_null = good_arguments();
    with_null["catalog"] = nullptr;
    EXPECT_TRUE(call(dispatcher, "typed", with_null).ok);
}

TEST_F(DispatcherTest, try_commands_give_up_while_another_operation_runs_and_wait_commands_queue)
{
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    std::vector<std::string> order;
    auto holder = CommandSpec { "hold", RunsOn::blocking_pool, {}, [&](Context& c, Arguments const&) {
                                   return locked(c, LockMode::try_once, "running", [&](auto const&) -> base::Result<Json> {
                                       entered.set_value();
                                       released.wait();
                                       order.push_back("hold");
                                       return nullptr;
                                   });
                               } };
    auto try_once = CommandSpec { "try", RunsOn::blocking_pool, {}, [&](Context& c, Arguments const&) {
                                     return locked(c, LockMode::try_once, "running",
                                                   [&](auto const&) -> base::Result<Json> { return nullptr; });
                                 } };
    auto waiter = CommandSpec { "wait", RunsOn::blocking_pool, {}, [&](Context& c, Arguments const&) {
                                   return locked(c, LockMode::wait, "running", [&](auto const&) -> base::Result<Json> {
                                       order.push_back("wait");
                                       return nullptr;
                                   });
                               } };
    Dispatcher dispatcher(context, { holder, try_once, waiter });

    std::optional<Reply> held, waited;
    bool both = false;
    dispatcher.dispatch("hold", Json::object(), [&](Reply r) {
        held = r;
        both = waited.has_value();
    });
    entered.get_future().wait();
    auto refused = call(dispatcher, "try");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "Another launcher operation is active.");

    dispatcher.dispatch("wait", Json::object(), [&](Reply r) {
        waited = r;
        both = held.has_value();
    });
    std::this_thread::sleep_for(50ms); // let the waiter reach the lock
    release.set_value();
    host.run_until(both);
    EXPECT_TRUE(held->ok);
    EXPECT_TRUE(waited->ok);
    EXPECT_EQ(order, (std::vector<std::string> { "hold", "wait" }));
}

TEST_F(DispatcherTest, once_exit_has_begun_no_waiting_or_new_command_starts_its_work)
{
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    std::vector<std::string> order;
    // A command's name is a view: the names here are literals, as the launcher's own are.
    auto work = [&](std::string_view name, LockMode mode) {
        return CommandSpec { name, RunsOn::blocking_pool, {}, [&, name, mode](Context& c, Arguments const&) {
                                return locked(c, mode, "running", [&, name](auto const&) -> base::Result<Json> {
                                    order.emplace_back(name);
                                    if (name == "hold") {
                                        entered.set_value();
                                        released.wait();
                                    }
                                    return nullptr;
                                });
                            } };
    };
    Dispatcher dispatcher(context, { work("hold", LockMode::try_once), work("wait", LockMode::wait) });

    std::optional<Reply> held, waited;
    dispatcher.dispatch("hold", Json::object(), [&](Reply r) { held = r; });
    entered.get_future().wait();
    dispatcher.dispatch("wait", Json::object(), [&](Reply r) { waited = r; });
    std::this_thread::sleep_for(50ms); // let the waiter reach the lock
    dispatcher.begin_exit();
    release.set_value();
    EXPECT_TRUE(dispatcher.wait_for_work(std::chrono::steady_clock::now() + 20s));
    auto late = call(dispatcher, "wait");

    bool delivered = false;
    host.post_to_main([&] { delivered = true; });
    host.run_until(delivered);
    EXPECT_TRUE(held->ok);
    for (auto const* reply : { &*waited, &late }) {
        EXPECT_FALSE(reply->ok);
        EXPECT_EQ(reply->value, "Elvarane Launcher is closing.");
    }
    EXPECT_EQ(order, std::vector<std::string> { "hold" });
}

TEST_F(DispatcherTest, locking_commands_refuse_while_the_game_runs)
{
    auto game = platform::Process::spawn({ .program = "/bin/sleep", .arguments = { "30" } }).value();
    auto pid = game.id();
    ASSERT_TRUE(context.game.track(std::move(game)));
    bool worked = false;
    Dispatcher dispatcher(context, { { "switch", RunsOn::blocking_pool, {}, [&](Context& c, Arguments const&) {
                                          return locked(c, LockMode::try_once, "Close Elvarane before switching versions.",
                                                        [&](auto const&) -> base::Result<Json> {
                                                            worked = true;
                                                            return nullptr;
                                                        });
                                      } } });
    auto refused = call(dispatcher, "switch");
    EXPECT_EQ(refused.value, "Close Elvarane before switching versions.");
    EXPECT_FALSE(worked);

    ::kill(pid, SIGKILL);
    while (context.game.running().value())
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(call(dispatcher, "switch").ok);
    EXPECT_TRUE(worked);
}

TEST_F(DispatcherTest, a_task_that_fails_abnormally_is_reported_and_poisons_the_lock)
{
    Dispatcher dispatcher(context, { { "boom", RunsOn::blocking_pool, {}, [](Context& c, Arguments const&) {
                                          return locked(c, LockMode::wait, "running", [](auto const&) -> base::Result<Json> {
                                              throw std::runtime_error("disk on fire");
                                          });
                                      } },
                                     { "next", RunsOn::blocking_pool, {}, [](Context& c, Arguments const&) {
                                          return locked(c, LockMode::wait, "running",
                                                        [](auto const&) -> base::Result<Json> { return nullptr; });
                                      } } });
    auto reply = call(dispatcher, "boom");
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.value.get<std::string>().ends_with("panicked with message disk on fire")) << reply.value;
    EXPECT_TRUE(reply.value.get<std::string>().starts_with("task ")) << reply.value;
    EXPECT_EQ(call(dispatcher, "next").value, "Another launcher operation is active.");
}

TEST_F(DispatcherTest, progress_records_reach_listeners_in_order_with_a_null_total_when_unknown)
{
    std::vector<Json> seen;
    QueueHost listening([&](std::string_view event, Json const& payload) {
        EXPECT_EQ(event, "download-progress");
        seen.push_back(payload);
    });
    auto sink = progress_sink(listening);
    sink({ base::labels::downloading_launcher_update, 0, std::nullopt });
    sink({ base::labels::downloading_game_files, 5, 10 });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].dump(), R"({"label":"Downloading launcher update","bytes":0,"total":null})");
    EXPECT_EQ(seen[1].dump(), R"({"label":"Downloading game files","bytes":5,"total":10})");
}

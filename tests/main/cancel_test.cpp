// The player's Cancel as the page sees it: "cancel_operation" stops work that has not begun to
// commit, which then fails with "Cancelled."; work that has begun to commit finishes, and the
// "operation-cancellable" events say when a Cancel would be taken.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <optional>

#include "base/exit.hpp"
#include "main/dispatcher.hpp"
#include "main/queue_host.hpp"
#include "support/temporary_folder.hpp"

using namespace launcher;
using namespace std::chrono_literals;

namespace {

struct CancelCase {
    std::string_view name;
    bool commit_first;   // the work begins to commit as soon as it starts
    std::size_t press_at; // the page presses Cancel on this event (counted from 1)
    bool cancel_taken;   // what "cancel_operation" answers
    bool ok;             // whether the command succeeds
    std::vector<bool> offers;
};

void PrintTo(CancelCase const& c, std::ostream* out) { *out << c.name; }

struct CancelTest : ::testing::TestWithParam<CancelCase> {
    testing_support::TemporaryFolder folder;
    std::mutex mutex;
    std::vector<bool> offers;
    std::optional<Reply> cancel_reply;
    std::promise<void> cancel_answered;
    Dispatcher* dispatcher = nullptr;
    QueueHost host { [this](std::string_view event, Json const& payload) {
        if (event != events::cancellable)
            return;
        std::lock_guard lock(mutex);
        offers.push_back(payload.get<bool>());
        if (offers.size() == GetParam().press_at)
            host.post_to_main([this] { press_cancel(); });
    } };
    Context context { built_in_settings(), {}, host };

    void SetUp() override { ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1); }

    // As the page does, on the main thread.
    void press_cancel()
    {
        dispatcher->dispatch("cancel_operation", Json::object(), [this](Reply reply) {
            cancel_reply = std::move(reply);
            cancel_answered.set_value();
        });
    }
};

TEST_P(CancelTest, a_cancel_stops_work_until_it_commits)
{
    auto const& c = GetParam();
    auto answered = cancel_answered.get_future().share();
    // Long work: it waits for its stop, or after committing for the Cancel to have been answered.
    auto work = [&](Context& context, Arguments const&) -> base::Result<Json> {
        return cancellable(context, LockMode::try_once, "running",
                           [&](fs::path const&, install::SystemTools const& tools) -> base::Result<Json> {
                               if (c.commit_first) {
                                   TRY(tools.stop.commit());
                                   if (answered.wait_for(30s) != std::future_status::ready)
                                       return base::fail("The Cancel was never answered.");
                                   return 42;
                               }
                               for (int i = 0; i < 300 && !tools.stop.token().stop_requested(); ++i)
                                   std::this_thread::sleep_for(100ms);
                               TRY(base::unless_closing(tools.stop.token()));
                               return base::fail("The work was never stopped.");
                           });
    };
    Dispatcher running(context, { { "cancel_operation", RunsOn::dispatcher, {},
                                    [](Context& context, Arguments const&) -> base::Result<Json> {
                                        return context.cancel_slot.cancel();
                                    } },
                                  { "work", RunsOn::blocking_pool, {}, work } });
    dispatcher = &running;

    auto reply = host.call(running, "work");
    EXPECT_EQ(reply.ok, c.ok) << reply.value;
    EXPECT_EQ(reply.value, c.ok ? Json(42) : Json("Cancelled."));
    ASSERT_TRUE(cancel_reply);
    EXPECT_EQ(cancel_reply->value, c.cancel_taken);
    EXPECT_EQ(offers, c.offers);
    // Once the work has ended there is nothing to cancel.
    EXPECT_EQ(host.call(running, "cancel_operation").value, false);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, CancelTest,
    ::testing::Values(CancelCase { "before_the_commit", false, 1, true, false, { true, false } },
                      CancelCase { "after_the_commit_began", true, 2, false, true, { true, false, false } }),
    [](auto const& info) { return std::string(info.param.name); });

}

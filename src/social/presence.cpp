#include "social/presence.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace social {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

struct Presence::Loop {
    explicit Loop(asio::any_io_executor executor)
        : stopping(executor, 1)
    {
    }
    // Thread-safe, unlike a timer: stop() may come from any thread.
    asio::experimental::concurrent_channel<void(boost::system::error_code)> stopping;
    std::atomic<bool> stopped { false };
};

asio::awaitable<base::Result<void>> presence_cycle(Social& social)
{
    auto outcome = co_await social.heartbeat();
    if (!outcome && outcome.error() == messages::profile_first) {
        outcome = co_await social.register_profile();
        if (outcome)
            outcome = co_await social.heartbeat();
    }
    co_return outcome;
}

namespace {

asio::awaitable<void> run(Social& social, std::shared_ptr<Presence::Loop> loop)
{
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor);
    while (!loop->stopped) {
        // Failure texts go nowhere: the loop only retries sooner.
        auto outcome = co_await presence_cycle(social);
        if (outcome)
            social.mark_presence_active();
        timer.expires_after(outcome ? social.options().presence_interval : social.options().retry_interval);
        boost::system::error_code ignored;
        co_await (timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored))
                  || loop->stopping.async_receive(asio::redirect_error(asio::use_awaitable, ignored)));
    }
}

}

Presence::Presence(Social& social, asio::any_io_executor executor)
    : m_loop(std::make_shared<Loop>(executor))
{
    asio::co_spawn(executor, run(social, m_loop), asio::detached);
}

Presence::~Presence()
{
    stop();
}

void Presence::stop()
{
    m_loop->stopped = true;
    m_loop->stopping.try_send(boost::system::error_code {});
}

void sign_off(Social& social)
{
    if (!social.presence_active())
        return;
    // Exit never waits for a sign-in in progress.
    auto token = social.token_without_waiting();
    if (!token)
        return;
    HttpsCall call {
        Method::del,
        social.options().base_url + "/v1/launcher/presence",
        std::move(*token),
        compact_sorted(Json { { "session", social.session() } }),
        social.options().sign_off_limit,
    };
    (void)social.client().perform(call);
}

}

// A host whose "main thread" is whichever thread calls run_until: the headless front end and the
// tests use it to receive replies and events without a window.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "main/dispatcher.hpp"

namespace launcher {

class QueueHost final : public Host {
public:
    using Listener = std::function<void(std::string_view event, Json const& payload)>;

    explicit QueueHost(Listener listener = {})
        : m_listener(std::move(listener))
    {
    }

    void post_to_main(std::function<void()> work) override;
    // Events go straight to the listener, from the thread that sends them.
    void emit(std::string_view event, Json payload) override;

    // Runs posted work until `done` becomes true (set by that work).
    void run_until(bool const& done);

    // Dispatches one call and runs posted work until its reply arrives.
    Reply call(Dispatcher& dispatcher, std::string_view name, Json arguments = Json::object());

private:
    Listener m_listener;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_queue;
};

}

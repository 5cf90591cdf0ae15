#include "main/queue_host.hpp"

namespace launcher {

void QueueHost::post_to_main(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(work));
    }
    m_ready.notify_one();
}

void QueueHost::emit(std::string_view event, Json payload)
{
    if (m_listener)
        m_listener(event, payload);
}

void QueueHost::run_until(bool const& done)
{
    while (!done) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [&] { return !m_queue.empty(); });
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        work();
    }
}

Reply QueueHost::call(Dispatcher& dispatcher, std::string_view name, Json arguments)
{
    Reply reply;
    bool done = false;
    dispatcher.dispatch(name, std::move(arguments), [&](Reply answer) {
        reply = std::move(answer);
        done = true;
    });
    run_until(done);
    return reply;
}

}

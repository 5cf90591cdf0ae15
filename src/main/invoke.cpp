#include "main/invoke.hpp"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>

#include "main/commands.hpp"

namespace launcher {
namespace {

// The calling thread plays the main thread: it runs whatever the pools post back to it.
class HeadlessHost final : public Host {
public:
    void post_to_main(std::function<void()> work) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(work));
        }
        m_ready.notify_one();
    }

    void emit(std::string_view event, Json payload) override
    {
        if (event != "download-progress")
            return;
        std::lock_guard lock(m_output);
        std::cerr << payload.dump() << std::endl;
    }

    void run_until(bool const& done)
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

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_queue;
    std::mutex m_output;
};

}

int run_invoke(std::span<char const* const> arguments)
{
    if (arguments.empty()) {
        std::cerr << "usage: elvarane-launcher invoke <command> ['<json arguments>']" << std::endl;
        return 2;
    }
    std::string_view command = arguments[0];
    Json values = Json::object();
    if (arguments.size() > 1) {
        try {
            values = Json::parse(arguments[1]);
        } catch (Json::parse_error const& error) {
            std::cerr << "The arguments are not valid JSON. " << error.what() << std::endl;
            return 1;
        }
    }
    auto settings = load_settings();
    if (!settings) {
        std::cerr << settings.error() << std::endl;
        return 1;
    }

    HeadlessHost host;
    Context context { std::move(*settings), {}, host };
    Reply reply;
    bool done = false;
    {
        Dispatcher dispatcher(context, launcher_commands());
        dispatcher.dispatch(command, std::move(values), [&](Reply answer) {
            reply = std::move(answer);
            done = true;
        });
        host.run_until(done);
    }
    if (!reply.ok) {
        std::cerr << (reply.value.is_string() ? reply.value.get<std::string>() : reply.value.dump()) << std::endl;
        return 1;
    }
    std::cout << reply.value.dump() << std::endl;
    return 0;
}

}

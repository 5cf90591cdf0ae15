// A mutex for coroutines: one holder, waiters served in the order they arrived, and no thread
// blocked while waiting.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace social {

class AsyncMutex {
public:
    // Unlocks when dropped; movable so that a holder can hand it on.
    class Guard {
    public:
        explicit Guard(AsyncMutex& mutex)
            : m_mutex(&mutex)
        {
        }
        Guard(Guard&& other) noexcept
            : m_mutex(std::exchange(other.m_mutex, nullptr))
        {
        }
        Guard& operator=(Guard&&) = delete;
        ~Guard()
        {
            if (m_mutex)
                m_mutex->unlock();
        }

    private:
        AsyncMutex* m_mutex;
    };

    AsyncMutex() = default;
    AsyncMutex(AsyncMutex const&) = delete;
    AsyncMutex& operator=(AsyncMutex const&) = delete;

    // Resumes the caller once every earlier caller has had its turn.
    boost::asio::awaitable<Guard> lock()
    {
        co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
            [this](auto handler) {
                // Resumed through the waiter's own executor, never inside unlock's caller.
                auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                std::function<void()> resume = [shared] { boost::asio::post(std::move(*shared)); };
                std::unique_lock state(m_state);
                if (m_locked) {
                    m_waiters.push_back(std::move(resume));
                    return;
                }
                m_locked = true;
                state.unlock();
                resume();
            },
            boost::asio::use_awaitable);
        co_return Guard(*this);
    }

    // The lock if nobody holds it or waits for it at this instant; never waits.
    std::optional<Guard> try_lock()
    {
        std::lock_guard state(m_state);
        if (m_locked)
            return std::nullopt;
        m_locked = true;
        return Guard(*this);
    }

private:
    void unlock()
    {
        std::unique_lock state(m_state);
        if (m_waiters.empty()) {
            m_locked = false;
            return;
        }
        // The lock passes straight to the first waiter, so nobody can overtake it.
        auto next = std::move(m_waiters.front());
        m_waiters.pop_front();
        state.unlock();
        next();
    }

    std::mutex m_state;
    bool m_locked = false;
    std::deque<std::function<void()>> m_waiters;
};

}

#include "main/interrupt.hpp"

#include <csignal>
#include <ctime>
#include <pthread.h>

namespace launcher {
namespace {

sigset_t interrupt_set()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    return set;
}

}

InterruptWatch::InterruptWatch(CancelSlot& slot)
    : m_slot(slot)
{
    auto set = interrupt_set();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_thread = std::jthread([this](std::stop_token stop) { watch(stop); });
}

InterruptWatch::~InterruptWatch()
{
    m_thread.request_stop();
    m_thread.join();
}

void InterruptWatch::watch(std::stop_token const& stop)
{
    auto set = interrupt_set();
    // A short wait keeps the thread's end prompt without a second signal to wake it.
    timespec const tick { 0, 100'000'000 };
    while (!stop.stop_requested()) {
        if (::sigtimedwait(&set, nullptr, &tick) != SIGINT)
            continue;
        if (m_slot.cancel()) {
            m_cancelled.store(true);
            continue;
        }
        if (m_slot.busy())
            continue; // committing: it finishes in moments
        std::signal(SIGINT, SIG_DFL);
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        ::raise(SIGINT);
    }
}

}

#include "main/interrupt.hpp"

#include <csignal>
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
    m_thread = std::thread([this] { watch(); });
}

InterruptWatch::~InterruptWatch()
{
    // The watcher waits in sigwait (macOS has no timed wait for a signal): one SIGINT sent to that
    // thread alone wakes it, and the flag tells it that this one means the end.
    m_closing.store(true);
    ::pthread_kill(m_thread.native_handle(), SIGINT);
    m_thread.join();
}

void InterruptWatch::watch()
{
    auto set = interrupt_set();
    while (true) {
        int signal = 0;
        if (::sigwait(&set, &signal) != 0 || m_closing.load())
            return;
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

// Ctrl-C in the headless front end: it cancels the install, download or repair in flight, as the
// window's Cancel does. Work that has begun to commit finishes; with nothing to cancel, the
// launcher ends as any program does on Ctrl-C.
#pragma once

#include <atomic>
#include <thread>

#include "main/cancel.hpp"

namespace launcher {

class InterruptWatch {
public:
    // Blocks SIGINT in the calling thread, so make it before any other thread starts: they inherit
    // the mask, and the signal reaches the watcher alone. Children start with an empty mask.
    explicit InterruptWatch(CancelSlot& slot);
    InterruptWatch(InterruptWatch const&) = delete;
    InterruptWatch& operator=(InterruptWatch const&) = delete;
    ~InterruptWatch();

    // Whether a Ctrl-C has cancelled work.
    bool cancelled() const { return m_cancelled.load(); }

private:
    void watch();

    CancelSlot& m_slot;
    std::atomic<bool> m_cancelled { false };
    std::atomic<bool> m_closing { false };
    std::thread m_thread;
};

// The exit status of a command that a Ctrl-C cancelled, as for any program it ends.
inline constexpr int interrupted_status = 130;

}

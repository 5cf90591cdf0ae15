// The presence loop that tells the Friends service this launcher runs, and the sign-off at exit.
#pragma once

#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "social/social.hpp"

namespace social {

class Presence {
public:
    // Starts the loop on `executor` at once; it reports every presence interval after a good
    // cycle and every retry interval after a failed one, until stopped.
    Presence(Social& social, boost::asio::any_io_executor executor);
    // Stops the loop (see stop).
    ~Presence();

    // Ends the loop's wait at once; a cycle in progress ends within its own limits.
    void stop();

    struct Loop;

private:
    std::shared_ptr<Loop> m_loop;
};

// One presence cycle: a report, and on "Set up your Friends profile first." a registration and
// a second report. The outcome is that of the last step.
boost::asio::awaitable<base::Result<void>> presence_cycle(Social& social);

// Tells the service this launcher has gone, within the sign-off limit: only once presence was
// reported and when a token is at hand without waiting for a sign-in. The outcome is ignored.
void sign_off(Social& social);

}

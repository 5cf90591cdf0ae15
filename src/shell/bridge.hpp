// The page side of the dispatcher: messages from the bridge script become command calls, and
// replies and events become script for the webview to run.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "main/dispatcher.hpp"

namespace shell {

class Bridge {
public:
    // `evaluate` runs script in the page; called on the main thread only.
    Bridge(launcher::Dispatcher& dispatcher, std::function<void(std::string const&)> evaluate);

    // A message the bridge script posted. Main thread.
    void receive(std::string_view message);
    // The page is being replaced: events wait until the new page's bridge says it is ready.
    void page_started();
    // Sends an event to the page, or keeps it until the page is ready. Main thread.
    void emit(std::string_view event, launcher::Json const& payload);

private:
    launcher::Dispatcher& m_dispatcher;
    std::function<void(std::string const&)> m_evaluate;
    bool m_ready = false;
    unsigned m_page = 0; // replies to calls of an earlier page are dropped
    std::vector<std::string> m_waiting;
};

}

// The launcher's window: one platform backend (GTK here, Cocoa on macOS) behind this entry point.
#pragma once

#include <span>

namespace shell {

struct Options {
    // Lets WebKitWebDriver drive the window (end-to-end tests): automation allowed, the view made
    // as automation-controlled, single-instance hand-over off.
    bool automation = false;
};

Options parse_options(std::span<char const* const> arguments);

// Runs the application until it quits; restarts it when a self-update asked for that.
int run(Options const& options, int argc, char** argv);

}

// Opening the launcher window from the entry point. On Linux the window's code is a module of its
// own, loaded only here, so that the headless front end never loads WebKitGTK, GTK and the many
// libraries behind them; on macOS it is linked in.
#pragma once

#include <span>

namespace shell {

// `options` are the command-line arguments after the program name.
int start_window(std::span<char const* const> options, int argc, char** argv);

}

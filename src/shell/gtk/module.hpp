// The contract between the launcher executable and its window module on Linux.
#pragma once

#include <cstddef>

namespace shell {

inline constexpr char window_module_name[] = "libelvarane-window.so";
inline constexpr char window_entry_name[] = "elvarane_window_run";

// Runs the window until the application quits; the options are the arguments after the program.
using WindowEntry = int (*)(char const* const* options, std::size_t count, int argc, char** argv);

}

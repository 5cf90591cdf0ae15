// The headless front end: one command through the same dispatcher and pools, without a window.
#pragma once

#include <span>
#include <string_view>

namespace launcher {

// `elvarane-launcher invoke <command> ['<json arguments>']`: the result as JSON on standard
// output, progress records as JSON lines on standard error, and a failure as its message on
// standard error with exit status 1.
int run_invoke(std::span<char const* const> arguments);

}

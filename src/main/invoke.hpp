// The headless front end: commands through the same dispatcher and pools, without a window.
#pragma once

#include <span>
#include <string_view>

namespace launcher {

// `elvarane-launcher invoke <command> ['<json arguments>']`: the result as JSON on standard
// output, progress records as JSON lines on standard error, and a failure as its message on
// standard error with exit status 1.
//
// `elvarane-launcher invoke --help` lists the commands with their arguments; a mistyped option
// or a word too many is refused with that list on standard error and exit status 2.
//
// `elvarane-launcher invoke --session`: one launcher run for many commands. Each line of standard
// input is a JSON array [command, arguments]; each reply is one line on standard output,
// {"ok": true, "result": …} or {"ok": false, "error": "…"}.
int run_invoke(std::span<char const* const> arguments);

}

// The commands the page may call, with where each one runs.
#pragma once

#include <vector>

#include "main/dispatcher.hpp"

namespace launcher {

std::vector<CommandSpec> launcher_commands();

// Runs when the application exits: tells the Friends service this launcher has gone.
void sign_off(Context& context);

}

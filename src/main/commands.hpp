// The commands the page may call, with where each one runs.
#pragma once

#include <vector>

#include "main/dispatcher.hpp"

namespace launcher {

std::vector<CommandSpec> launcher_commands();

}

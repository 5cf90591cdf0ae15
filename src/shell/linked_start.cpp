#include "shell/app.hpp"
#include "shell/start.hpp"

namespace shell {

int start_window(std::span<char const* const> options, int argc, char** argv)
{
    return run(parse_options(options), argc, argv);
}

}

#include <cstring>
#include <span>

#include "main/invoke.hpp"
#include "shell/app.hpp"

int main(int argc, char** argv)
{
    std::span<char const* const> arguments(argv, static_cast<std::size_t>(argc));
    if (argc >= 2 && std::strcmp(argv[1], "invoke") == 0)
        return launcher::run_invoke(arguments.subspan(2));
    return shell::run(shell::parse_options(arguments.subspan(1)), argc, argv);
}

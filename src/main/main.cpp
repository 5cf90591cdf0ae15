#include <cstring>
#include <span>

#include "main/invoke.hpp"
#include "platform/memory.hpp"
#include "shell/start.hpp"

int main(int argc, char** argv)
{
    platform::prefer_large_pages();
    std::span<char const* const> arguments(argv, static_cast<std::size_t>(argc));
    if (argc >= 2 && std::strcmp(argv[1], "invoke") == 0)
        return launcher::run_invoke(arguments.subspan(2));
    return shell::start_window(arguments.subspan(1), argc, argv);
}

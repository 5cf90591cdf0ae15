#include <cstring>
#include <iostream>
#include <span>

#include "main/invoke.hpp"

int main(int argc, char** argv)
{
    std::span<char const* const> arguments(argv, static_cast<std::size_t>(argc));
    if (argc >= 2 && std::strcmp(argv[1], "invoke") == 0)
        return launcher::run_invoke(arguments.subspan(2));
    std::cerr << "usage: elvarane-launcher invoke <command> ['<json arguments>']" << std::endl;
    return 2;
}

// The baseline of start_bench: the headless front end linked against the core library alone.
#include <span>

#include "main/invoke.hpp"

int main(int argc, char** argv)
{
    std::span<char const* const> arguments(argv, static_cast<std::size_t>(argc));
    return launcher::run_invoke(arguments.subspan(1));
}

#include <type_traits>

#include "shell/app.hpp"
#include "shell/gtk/module.hpp"

extern "C" __attribute__((visibility("default"))) int elvarane_window_run(char const* const* options,
                                                                          std::size_t count, int argc, char** argv)
{
    static_assert(std::is_same_v<decltype(&elvarane_window_run), shell::WindowEntry>);
    return shell::run(shell::parse_options({ options, count }), argc, argv);
}

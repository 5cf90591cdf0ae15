#include <string_view>

#include "shell/app.hpp"

namespace shell {

Options parse_options(std::span<char const* const> arguments)
{
    Options options;
    for (std::string_view argument : arguments)
        if (argument == "--automation")
            options.automation = true;
    return options;
}

}

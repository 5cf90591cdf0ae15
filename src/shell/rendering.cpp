#include "shell/rendering.hpp"

#include <cstdlib>
#include <string_view>

namespace shell {

bool software_opengl_only(std::filesystem::path const& devices)
{
    std::error_code error;
    for (std::filesystem::directory_iterator it(devices, error), end; !error && it != end; it.increment(error))
        if (std::string_view(it->path().filename().native()).starts_with("renderD"))
            return false;
    return true;
}

void prefer_cpu_painting_without_gpu()
{
    static constexpr char variable[] = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
    if (std::getenv(variable) == nullptr && software_opengl_only())
        ::setenv(variable, "1", 0);
}

}

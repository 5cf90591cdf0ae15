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

void prefer_cpu_painting_without_gpu(bool automated)
{
    if (!software_opengl_only())
        return;
    auto prefer = [](char const* variable) {
        if (std::getenv(variable) == nullptr)
            ::setenv(variable, "1", 0);
    };
    prefer("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
    // The DMA-BUF renderer looks for graphics buffers there are none of, which holds the first
    // paint back by about 0.4 s; but without it a WebDriver screenshot does not always answer.
    if (!automated)
        prefer("WEBKIT_DISABLE_DMABUF_RENDERER");
}

}

// How the webview rasterises its page on Linux.
#pragma once

#include <filesystem>

namespace shell {

// True when `devices` (the kernel's DRM folder) offers no render node: OpenGL is then Mesa's
// software rasteriser, on which the webview's GPU painting costs far more than painting on the CPU.
bool software_opengl_only(std::filesystem::path const& devices = "/dev/dri");

// Asks WebKitGTK to paint on the CPU and, unless the window is `automated` by WebDriver, to pass
// frames to the window without the DMA-BUF renderer when there is no graphics hardware, in each
// case unless the user chose in the environment. Must run before any thread that reads the
// environment starts, as it changes the environment the web processes inherit.
void prefer_cpu_painting_without_gpu(bool automated);

}

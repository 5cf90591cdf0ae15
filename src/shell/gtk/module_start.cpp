#include <dlfcn.h>
#include <iostream>

#include "base/result.hpp"
#include "platform/folders.hpp"
#include "shell/gtk/module.hpp"
#include "shell/start.hpp"

namespace shell {

int start_window(std::span<char const* const> options, int argc, char** argv)
{
    auto cannot_build = [](std::string_view reason) {
        std::cerr << "Could not build Elvarane Launcher " << reason << std::endl;
        return 1;
    };
    auto module = platform::companion(window_module_name);
    if (!module)
        return cannot_build(base::describe(module.error()));
    // Loaded for the rest of the run: the window's threads and callbacks live in it until exit.
    void* handle = ::dlopen(module->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return cannot_build(::dlerror());
    auto* entry = reinterpret_cast<WindowEntry>(::dlsym(handle, window_entry_name));
    if (!entry)
        return cannot_build(::dlerror());
    return entry(options.data(), options.size(), argc, argv);
}

}

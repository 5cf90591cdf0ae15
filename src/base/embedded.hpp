// A file compiled into the program (see cmake/embed.cmake).
#pragma once

#include <span>
#include <string_view>

namespace base {

struct EmbeddedFile {
    std::string_view name;
    std::string_view bytes;
};

}

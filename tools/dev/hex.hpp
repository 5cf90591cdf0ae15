// Digests as the dev kit's scripts print them: lowercase hexadecimal, two digits a byte.
#pragma once

#include <cstddef>
#include <string>

namespace dev_kit {

inline std::string hex(unsigned char const* bytes, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

}

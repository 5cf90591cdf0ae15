#pragma once

#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace install {

// SHA-256 of a file, streamed through a 64 KiB buffer, as 64 lowercase hexadecimal digits.
base::SystemResult<std::string> hash(std::filesystem::path const& path);

std::string to_hex(unsigned char const* bytes, std::size_t size);

}

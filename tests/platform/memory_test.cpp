#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/memory.hpp"

// The heap is only arranged on Linux with glibc's allocator, which the sanitizers replace (g++ says
// so by a macro, clang by a feature).
#if defined(__SANITIZE_ADDRESS__)
#define ELVARANE_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ELVARANE_SANITIZED_HEAP 1
#endif
#endif

#if defined(__linux__) && defined(__GLIBC__) && !defined(ELVARANE_SANITIZED_HEAP)

namespace {

// The "VmFlags:" line of the mapping that holds `address`, as the system lists it.
std::string flags_of_mapping(void const* address)
{
    auto where = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        if (line.starts_with("VmFlags:")) {
            if (inside)
                return line + " ";
            continue;
        }
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> from >> dash >> to && dash == '-')
            inside = from <= where && where < to;
    }
    return {};
}

}

// Reading a record right after start-up is what the large pages are for: its first blocks must
// not land in the small pages left below the advised range.
TEST(Memory, the_first_blocks_after_start_up_come_from_the_range_advised_for_large_pages)
{
    platform::prefer_large_pages();
    std::vector<void*> blocks;
    for (int i = 0; i < 64; ++i)
        blocks.push_back(std::malloc(1000));
    for (auto* block : blocks) {
        auto flags = flags_of_mapping(block);
        EXPECT_NE(flags.find(" hg "), std::string::npos) << block << ": " << flags;
    }
    for (auto* block : blocks)
        std::free(block);
}

#endif

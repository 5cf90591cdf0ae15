// One libFuzzer entry point a reader: the input arrives as a string_view, and an invariant that
// does not hold stops the run with the input saved, as a crash would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#define fuzz_check(condition)                                                                                  \
    do {                                                                                                       \
        if (!(condition)) {                                                                                    \
            std::fprintf(stderr, "%s:%d: invariant does not hold: %s\n", __FILE__, __LINE__, #condition);      \
            std::abort();                                                                                      \
        }                                                                                                      \
    } while (false)

#define ELVARANE_FUZZ(name)                                                                                    \
    static void fuzz_one(std::string_view name);                                                               \
    extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)                          \
    {                                                                                                          \
        fuzz_one(std::string_view(reinterpret_cast<char const*>(data), size));                                 \
        return 0;                                                                                              \
    }                                                                                                          \
    static void fuzz_one(std::string_view name)

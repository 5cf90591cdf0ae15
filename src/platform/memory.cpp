#include "platform/memory.hpp"

#if defined(__linux__) && defined(__GLIBC__)
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace platform {

void prefer_large_pages()
{
#if defined(__linux__) && defined(__GLIBC__)
    // One arena: the threads of a command would otherwise each start a heap of their own, out of
    // reach of the advice below. The launcher's threads allocate little, so they hardly contend.
    mallopt(M_ARENA_MAX, 1);
    // Blocks up to 32 MiB come from the heap, and freed memory stays there for the next record.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    mallopt(M_TOP_PAD, static_cast<int>(heap_reserve));
    void* const failed = reinterpret_cast<void*>(-1);
    void* before = ::sbrk(0);
    auto end_before = reinterpret_cast<std::uintptr_t>(before);
    // Volatile, so that the compiler keeps the allocation that makes the heap grow.
    void* volatile block = std::malloc(1 << 20);
    std::free(block);
    auto end_after = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    constexpr std::uintptr_t huge_page = std::uintptr_t { 2 } << 20;
    auto start = (end_before + huge_page - 1) & ~(huge_page - 1);
    // A sanitizer's allocator does not use the heap's break: then nothing grew, and nothing is advised.
    if (before != failed && end_after > start)
        ::madvise(reinterpret_cast<void*>(start), end_after - start, MADV_HUGEPAGE);
#endif
}

}

#include "platform/memory.hpp"

#if defined(__linux__) && defined(__GLIBC__)
#include <algorithm>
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
    // Volatile, so that the compiler keeps the allocation that makes the heap grow.
    constexpr std::size_t growth = std::size_t { 1 } << 20;
    void* volatile block = std::malloc(growth);
    // Cutting the block wrote the rest's header just past it: that page is no longer empty.
    auto written = reinterpret_cast<std::uintptr_t>(block) + growth + 2 * sizeof(std::size_t);
    std::free(block);
    void* after = ::sbrk(0);
    // A sanitizer's allocator does not use the heap's break: then nothing grew, and nothing is advised.
    if (before == failed || after == failed || after == before)
        return;
    // A 2 MiB page is only made for an aligned 2 MiB range where nothing is in use yet. New
    // blocks are cut from the front of the heap's free top: the space up to the first such range
    // can only ever have small pages, so one block that is never touched nor freed takes it, and
    // the next block starts there.
    constexpr std::uintptr_t huge_page = std::uintptr_t { 2 } << 20;
    auto end = reinterpret_cast<std::uintptr_t>(after);
    auto top = end - mallinfo2().keepcost;
    auto start = (std::max(top, written) + huge_page - 1) & ~(huge_page - 1);
    if (start >= end)
        return;
    // Advised first: taking the gap writes a header at `start`.
    ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    // A block of n bytes takes n plus one size word from the top, rounded up to 16.
    if (auto gap = start - top; gap >= 4 * sizeof(std::size_t)) {
        void* volatile skipped = std::malloc(gap - sizeof(std::size_t));
        (void)skipped;
    }
#endif
}

}

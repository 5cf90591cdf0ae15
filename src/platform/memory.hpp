// How the launcher's heap takes memory from the system.
#pragma once

#include <cstddef>

namespace platform {

// The heap's room for growth set up at start-up, in 2 MiB pages where the system offers them.
inline constexpr std::size_t heap_reserve = std::size_t { 64 } << 20;

// Reading a state file or a catalog builds a tree of many small blocks; in a fresh process every
// 4 KiB page of it is a fault, and under some hypervisors each costs more than reading its bytes.
// On Linux with glibc this grows the heap once by `heap_reserve`, asks for transparent huge pages
// there, keeps large blocks and freed memory in the heap, and has every thread allocate from it.
// Elsewhere it does nothing. Call it first in `main`, before any thread starts.
void prefer_large_pages();

}

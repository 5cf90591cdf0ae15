// Work on the files of a build on every core at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace install {

// Runs `work(k)` for every k below `count`, taken in order, on as many threads as the
// machine has cores; returns when all have run.
void on_every_core(std::size_t count, std::function<void(std::size_t)> const& work);

// Runs `work(i)` for every index of `sizes` on as many threads as the machine has cores, the
// largest first so that no core is left alone with a big file at the end. `work` answers false
// for a failure; work on an index above a known failure is skipped, as it can no longer be the
// first. Answers the lowest failing index, or sizes.size() when every piece succeeded.
std::size_t first_failure(std::span<std::uint64_t const> sizes, std::function<bool(std::size_t)> const& work);

}

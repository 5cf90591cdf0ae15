// What the benchmarks share: timing a piece of work, and numbered names.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double milliseconds_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The fastest of `runs` runs, in milliseconds.
inline double best_of(int runs, std::function<void()> const& work)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        work();
        best = std::min(best, milliseconds_since(start));
    }
    return best;
}

// Builds names without `"literal" + std::to_string(n)`, which trips a false -Wrestrict in GCC 12.
inline std::string named(std::string_view prefix, std::size_t number, std::string_view suffix = "")
{
    std::string name(prefix);
    name.append(std::to_string(number)).append(suffix);
    return name;
}

}

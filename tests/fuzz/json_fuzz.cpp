// The two JSON readers side by side: whatever the fast one accepts, the thorough one must accept
// too and build into the same tree, or `Document::parse` would answer differently from it.
#include <cstdio>

#include "base/json.hpp"
#include "fuzz.hpp"
#include "support/json_trees.hpp"

ELVARANE_FUZZ(bytes)
{
    auto fast = base::json::Document::parse_fast(bytes);
    if (!fast)
        return;
    auto thorough = base::json::Document::parse_thorough(bytes);
    fuzz_check(thorough.has_value());
    if (auto difference = testing_support::tree_difference(fast->root().node(), thorough->root().node())) {
        std::fprintf(stderr, "the readers disagree %s\n", difference->c_str());
        std::abort();
    }
}

// Comparing the trees two JSON readers built, down to each value's end offset and the bits of
// each double (so -0.0 is not 0.0).
#pragma once

#include <optional>
#include <string>

#include "base/json.hpp"

namespace testing_support {

// Where the trees first differ and how ("at [2].files: end 40 against 41"), or nothing.
std::optional<std::string> tree_difference(base::json::Node const& a, base::json::Node const& b);

}

// The reader that runs first. It accepts only what nlohmann's parser accepts and builds the tree
// that parser would, down to each value's end offset, but it has no words for a fault: it gives
// up on the first byte it does not like, and the thorough reader then describes the document.
#pragma once

#include <optional>
#include <string_view>

#include "base/json_node.hpp"

namespace base::json {

std::optional<Node> read_fast(std::string_view bytes);

}

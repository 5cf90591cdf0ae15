// How a JSON value is named when an argument or request object is refused.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace base {

// "null", "boolean `true`", "integer `5`", "string \"x\"", "sequence", "map".
std::string describe_json(nlohmann::ordered_json const& value);

}

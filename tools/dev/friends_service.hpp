// The dev kit's local Friends service: every endpoint the launcher uses, state in memory.
#pragma once

#include <filesystem>
#include <optional>

#include <httplib.h>

namespace devserve {

// Adds the service's routes to `server`; `seed` (JSON) gives the demo players, friends,
// requests and messages. Returns false when the seed cannot be read.
bool add_friends_routes(httplib::Server& server, std::optional<std::filesystem::path> const& seed);

}

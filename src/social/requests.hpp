// "friends_request": one Friends operation of the page as one service request.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "social/action.hpp"
#include "social/social.hpp"

namespace social {

// The service's success answer unchanged, or the failure text the page shows. The snapshot
// creates the player's profile when the service has none yet, and then asks again.
boost::asio::awaitable<base::Result<Json>> friends_request(Social& social, Action const& action);

}

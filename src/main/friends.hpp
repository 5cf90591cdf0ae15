// The Friends client as the launcher's shared state, and the "friends_request" command.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "main/arguments.hpp"
#include "main/settings.hpp"
#include "social/social.hpp"

namespace launcher {

struct Context;

// The product's limits, the built-in service and sign-in settings, the helper beside the executable.
social::SocialOptions friends_options(Settings const& settings);
std::unique_ptr<social::Social> make_social(Settings const& settings);

boost::asio::awaitable<base::Result<Json>> friends_request_command(Context& context, Arguments const& arguments);

}

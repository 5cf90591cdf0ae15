// The online-services settings text handed to the Friends sign-in helper.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace social {

namespace messages {
inline constexpr std::string_view configuration_incomplete = "Elvarane’s online services configuration is incomplete.";
}

// product_id, sandbox_id, deployment_id, client_id, client_secret: the helper's five input lines.
using SignInValues = std::array<std::string, 5>;

// Lines of `key = "value"`; lines without "=" (the "[eos]" header) are ignored and a later
// duplicate key wins. Each of the five keys must hold 1 to 256 bytes.
base::Result<SignInValues> parse_sign_in_settings(std::string_view text);

}

// The one argument of "friends_request": a tagged request naming one Friends operation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "base/result.hpp"
#include "social/https_client.hpp"
#include "social/social.hpp"

namespace social {

namespace messages {
inline constexpr std::string_view invalid_identity = "Invalid player identity.";
}

enum class Op { snapshot, profile, search, add, respond, settings, notifications, messages, send, read };

// Only the fields of `op` are set; members the operation does not list are ignored.
struct Action {
    Op op = Op::snapshot;
    std::string target;  // profile
    std::string query;   // search
    std::string code;    // add
    std::string id;      // respond, messages, send, read
    bool accept = false; // respond
    Json settings;       // settings
    std::optional<std::uint64_t> before; // messages
    std::optional<std::uint64_t> after;  // messages
    std::string body;    // send
    std::string nonce;   // send
    std::uint64_t through = 0; // read
};

// The reason a value is not an Action, in the words of the command interface's argument errors.
tl::expected<Action, std::string> decode_action(Json const& value);

// The one service request of an operation, after the field checks.
struct ServiceCall {
    Method method = Method::get;
    std::string path;
    std::optional<Json> body;
};
base::Result<ServiceCall> service_call(Action const& action);

// 32 digits or lowercase letters "a" to "f"; uppercase is refused.
bool is_player_identity(std::string_view text);

// Letters, digits, "*", "-", ".", "_" as they are, a space as "+", every other byte as "%XX".
std::string form_encode(std::string_view text);

}

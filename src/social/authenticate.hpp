// One run of the Friends sign-in helper, "elvarane-friends-auth", and the judgement of its result.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "base/result.hpp"
#include "platform/process.hpp"
#include "social/sign_in_settings.hpp"

namespace social {

namespace messages {
inline constexpr std::string_view cannot_find_helper = "Could not find the Friends sign-in helper.";
inline constexpr std::string_view cannot_start_helper = "Could not start the Friends sign-in helper.";
inline constexpr std::string_view cannot_connect_helper = "Could not connect to the Friends sign-in helper.";
inline constexpr std::string_view cannot_read_helper = "Could not read from the Friends sign-in helper.";
inline constexpr std::string_view helper_did_not_respond = "The Friends sign-in helper did not respond.";
inline constexpr std::string_view cannot_verify_response = "Could not verify the Friends sign-in response.";
inline constexpr std::string_view cannot_complete_sign_in = "Could not complete Friends sign-in.";
inline constexpr std::string_view sign_in_timed_out = "Friends sign-in timed out. Select Refresh to try again.";
inline constexpr std::string_view cannot_pass_settings = "The launcher could not pass its Friends sign-in settings to the helper.";
inline constexpr std::string_view cannot_sign_in = "Could not sign in to Elvarane Friends. Check your connection and retry.";
inline constexpr std::string_view no_identity_token = "Elvarane signed in but could not obtain a Friends identity token. Select Refresh to retry.";
inline constexpr std::string_view device_did_not_respond = "The device identity did not respond. Select Refresh to try again.";
inline constexpr std::string_view device_sign_in_timed_out = "Device sign-in timed out. Select Refresh to try again.";
}

inline constexpr std::string_view helper_name = "elvarane-friends-auth";
inline constexpr std::size_t longest_helper_output = 4096;

// The helper beside the running executable; nothing when the executable cannot be found.
std::optional<std::filesystem::path> helper_beside_executable();

// Exactly two dots, and only ASCII letters, digits, "-", "_" and ".": the compact form of a
// JSON Web Token. Nothing else about the token is ours to judge.
bool is_identity_token(std::string_view text);

// What the helper's exit status and output mean.
base::Result<std::string> judge_helper(platform::ExitStatus status, std::string output);

// Starts the helper with no shell, writes the five values to its standard input and reads its
// output, all within `limit`; the helper never outlives this call. Once `exit_fd` (a pipe's read
// end) becomes readable the launcher is leaving: the helper is killed at once.
boost::asio::awaitable<base::Result<std::string>> authenticate(std::optional<std::filesystem::path> helper,
                                                               SignInValues const& values,
                                                               std::chrono::milliseconds limit, int exit_fd);

}

// The one HTTPS client of the Friends service: https only, no redirects, a time limit per
// request, bounded bodies, and the bearer credential kept out of every diagnostic.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "base/result.hpp"

namespace social {

namespace messages {
inline constexpr std::string_view unavailable = "Dadod Urerari is temporarily unavailable.";
inline constexpr std::string_view initialise_https = "Initialize Friends HTTPS";
}

enum class Method { get, post, put, del };

struct HttpsCall {
    Method method = Method::get;
    std::string url;
    std::string token;
    // Compact JSON, sent with "Content-Type: application/json".
    std::optional<std::string> body;
    std::chrono::milliseconds limit { 9'000 };
    // Counted from the moment the call was made, however long it waited for a transfer thread.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // A status whose body is not wanted: the answer comes with the head, and a body that then
    // stalls holds nothing up.
    std::optional<long> head_only_for;
    // Ends at once when the client is stopped; `send` sets it, the sign-off's call has it clear.
    bool stops_at_exit = false;
};

struct HttpsResponse {
    long status = 0;
    std::string body;
    // The body grew past the limit and the rest was not read.
    bool oversized = false;
};

// Takes one piece of the body as it arrives. A piece that would grow the body past `limit` marks
// the response oversized and is dropped; false then stops the transfer.
bool receive_piece(HttpsResponse& response, std::string_view piece, std::uint64_t limit);

class HttpsClient {
public:
    // Throws std::runtime_error("Initialize Friends HTTPS") when the HTTP library cannot start.
    HttpsClient(std::optional<std::filesystem::path> ca_bundle, std::uint64_t body_limit);
    HttpsClient(HttpsClient const&) = delete;
    HttpsClient& operator=(HttpsClient const&) = delete;
    ~HttpsClient();

    // Fails only on transport (time-outs included), with "Dadod Urerari is temporarily unavailable.".
    base::Result<HttpsResponse> perform(HttpsCall const& call) const;
    // The same, on the client's own transfer threads, so that no runtime thread waits on the network.
    // The time limit runs from this call, not from when a transfer thread takes it up.
    boost::asio::awaitable<base::Result<HttpsResponse>> send(HttpsCall call);
    // Ends the calls in flight that stop at exit, within about a second, and refuses new ones.
    void stop() { m_stopped = true; }

private:
    std::optional<std::filesystem::path> m_ca_bundle;
    std::uint64_t m_body_limit;
    std::atomic<bool> m_stopped { false };
    boost::asio::thread_pool m_transfers;
};

}

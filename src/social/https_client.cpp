#include "social/https_client.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/curl_library.hpp"

namespace social {
namespace {

struct Received {
    HttpsResponse response;
    std::uint64_t limit;
    CURL* handle = nullptr;
    platform::CurlLibrary const* curl = nullptr;
    std::optional<long> head_only_for;
    bool head_only = false;
    std::atomic<bool> const* stopped = nullptr; // when the call stops at exit
};

// Called by curl at least once a second while a transfer runs, also while nothing arrives.
int check_stopped(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto const& received = *static_cast<Received*>(user);
    return received.stopped && received.stopped->load() ? 1 : 0;
}

// Each header line; the blank line that ends the head ends the transfer for an unwanted body.
std::size_t receive_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& received = *static_cast<Received*>(user);
    auto bytes = size * count;
    std::string_view line(data, bytes);
    if (received.head_only_for && (line == "\r\n" || line == "\n")) {
        long status = 0;
        received.curl->easy_getinfo(received.handle, CURLINFO_RESPONSE_CODE, &status);
        if (status == *received.head_only_for) {
            received.head_only = true;
            return 0;
        }
    }
    return bytes;
}

// Each piece of the body as it arrives; past the limit the transfer stops.
std::size_t receive(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& received = *static_cast<Received*>(user);
    auto bytes = size * count;
    return receive_piece(received.response, std::string_view(data, bytes), received.limit) ? bytes : 0;
}

char const* verb(Method method)
{
    switch (method) {
    case Method::get: return "GET";
    case Method::post: return "POST";
    case Method::put: return "PUT";
    case Method::del: return "DELETE";
    }
    return "GET";
}

constexpr unsigned transfer_threads = 4;

}

bool receive_piece(HttpsResponse& response, std::string_view piece, std::uint64_t limit)
{
    if (response.body.size() + piece.size() > limit) {
        response.oversized = true;
        return false;
    }
    response.body.append(piece);
    return true;
}

HttpsClient::HttpsClient(std::optional<std::filesystem::path> ca_bundle, std::uint64_t body_limit)
    : m_ca_bundle(std::move(ca_bundle))
    , m_body_limit(body_limit)
    , m_transfers(transfer_threads)
{
    if (!platform::curl_library())
        throw std::runtime_error(std::string(messages::initialise_https));
}

HttpsClient::~HttpsClient()
{
    m_transfers.join();
}

base::Result<HttpsResponse> HttpsClient::perform(HttpsCall const& call) const
{
    auto const& curl = *platform::curl_library();
    std::unique_ptr<CURL, void (*)(CURL*)> handle(curl.easy_init(), curl.easy_cleanup);
    if (!handle)
        return base::fail(messages::unavailable);
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, curl.slist_free_all);
    auto add_header = [&](char const* line) { headers.reset(curl.slist_append(headers.release(), line)); };

    auto* h = handle.get();
    Received received { {}, m_body_limit, h, &curl, call.head_only_for, false,
                        call.stops_at_exit ? &m_stopped : nullptr };
    if (received.stopped && m_stopped)
        return base::fail(messages::unavailable);
    auto limit = call.limit;
    if (call.deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*call.deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero())
            return base::fail(messages::unavailable);
        limit = std::min(limit, left);
    }
    curl.easy_setopt(h, CURLOPT_URL, call.url.c_str());
    curl.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
    curl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(h, CURLOPT_CUSTOMREQUEST, verb(call.method));
    // The bearer option, not a header line: curl then treats the token as a credential and
    // never shows it in its diagnostics.
    curl.easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BEARER);
    curl.easy_setopt(h, CURLOPT_XOAUTH2_BEARER, call.token.c_str());
    if (call.body) {
        curl.easy_setopt(h, CURLOPT_POSTFIELDS, call.body->data());
        curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body->size()));
        add_header("Content-Type: application/json");
    } else if (call.method == Method::post) {
        // An empty POST; curl would otherwise label it as a form.
        curl.easy_setopt(h, CURLOPT_POSTFIELDS, "");
        curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        add_header("Content-Type:");
    }
    add_header("Expect:");
    curl.easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, receive);
    curl.easy_setopt(h, CURLOPT_WRITEDATA, &received);
    curl.easy_setopt(h, CURLOPT_HEADERFUNCTION, receive_header);
    curl.easy_setopt(h, CURLOPT_HEADERDATA, &received);
    curl.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, check_stopped);
    curl.easy_setopt(h, CURLOPT_XFERINFODATA, &received);
    if (m_ca_bundle)
        curl.easy_setopt(h, CURLOPT_CAINFO, m_ca_bundle->c_str());

    auto result = curl.easy_perform(h);
    curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &received.response.status);
    if (received.response.oversized || received.head_only)
        return std::move(received.response);
    if (result != CURLE_OK)
        return base::fail(messages::unavailable);
    return std::move(received.response);
}

boost::asio::awaitable<base::Result<HttpsResponse>> HttpsClient::send(HttpsCall call)
{
    // Named steps, shared state: g++ 12 mishandles temporaries (a lambda's captures included)
    // inside a co_await expression.
    if (!call.deadline)
        call.deadline = std::chrono::steady_clock::now() + call.limit;
    call.stops_at_exit = true;
    auto shared = std::make_shared<HttpsCall const>(std::move(call));
    auto transfer = [this, shared]() -> boost::asio::awaitable<base::Result<HttpsResponse>> { co_return perform(*shared); };
    auto response = co_await boost::asio::co_spawn(m_transfers, std::move(transfer), boost::asio::use_awaitable);
    co_return response;
}

}

#include "platform/http.hpp"

#include <memory>

#include "base/exit.hpp"
#include "platform/curl_library.hpp"

namespace platform {
namespace {

struct Transfer {
    CurlLibrary const& curl;
    HttpRequest const& request;
    HttpResponse response;
    std::optional<std::uint64_t> length;
    bool too_large = false;
    CURL* handle = nullptr;
    std::chrono::steady_clock::time_point last_bytes = std::chrono::steady_clock::now();
    bool stalled = false;
};

std::size_t receive(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    auto bytes = size * count;
    if (transfer.response.body.empty() && !transfer.length) {
        curl_off_t announced = -1;
        if (transfer.curl.easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced >= 0)
            transfer.length = static_cast<std::uint64_t>(announced);
    }
    if (transfer.response.body.size() + bytes > transfer.request.body_limit) {
        transfer.too_large = true;
        return 0; // ends the transfer
    }
    transfer.response.body.append(data, bytes);
    transfer.last_bytes = std::chrono::steady_clock::now();
    if (transfer.request.on_progress)
        transfer.request.on_progress(transfer.response.body.size(), transfer.length);
    return bytes;
}

// libcurl asks this often while data flows and about once a second while waiting.
int keep_going(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.request.stop.stop_requested())
        return 1;
    auto const& limit = transfer.request.stall_limit;
    if (limit && std::chrono::steady_clock::now() - transfer.last_bytes > *limit) {
        transfer.stalled = true;
        return 1;
    }
    return 0;
}

}

tl::expected<HttpResponse, std::string> http_get(HttpRequest const& request)
{
    auto const* curl = curl_library();
    if (!curl)
        return tl::make_unexpected(std::string("Could not initialise the HTTP client."));
    std::unique_ptr<CURL, void (*)(CURL*)> handle(curl->easy_init(), curl->easy_cleanup);
    if (!handle)
        return tl::make_unexpected(std::string("Could not initialise the HTTP client."));
    Transfer transfer { *curl, request, {}, std::nullopt, false, handle.get() };
    char error[CURL_ERROR_SIZE] = {};
    auto* h = handle.get();
    curl->easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl->easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl->easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl->easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.timeout.count()));
    if (!request.stall_limit)
        curl->easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(request.timeout.count()));
    curl->easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.body_limit));
    curl->easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl->easy_setopt(h, CURLOPT_XFERINFOFUNCTION, keep_going);
    curl->easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl->easy_setopt(h, CURLOPT_WRITEFUNCTION, receive);
    curl->easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl->easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    if (request.ca_bundle)
        curl->easy_setopt(h, CURLOPT_CAINFO, request.ca_bundle->c_str());
    auto result = curl->easy_perform(h);
    if (transfer.too_large || result == CURLE_FILESIZE_EXCEEDED)
        return tl::make_unexpected(std::string("The response is larger than expected."));
    if (transfer.stalled)
        return tl::make_unexpected(
            base::fill("No data arrived for {} seconds.", std::to_string(request.stall_limit->count())));
    if (result == CURLE_ABORTED_BY_CALLBACK)
        return tl::make_unexpected(std::string(base::messages::closing));
    if (result != CURLE_OK)
        return tl::make_unexpected(std::string(*error ? error : curl->easy_strerror(result)));
    curl->easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    return std::move(transfer.response);
}

}

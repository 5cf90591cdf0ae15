// A small HTTPS client over libcurl: HTTPS only, no redirects, a total time limit, bounded bodies.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace platform {

struct HttpRequest {
    std::string url;
    std::chrono::seconds timeout { 10 };
    std::uint64_t body_limit = 1 << 20;
    // Called for each received piece of the body with the count so far and the announced length.
    std::function<void(std::uint64_t received, std::optional<std::uint64_t> length)> on_progress;
    // Trusts this file's certificates instead of the system's (developer builds, local services).
    std::optional<std::filesystem::path> ca_bundle;
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

// Fails with a description of what went wrong; an HTTP error status is a response, not a failure.
tl::expected<HttpResponse, std::string> http_get(HttpRequest const& request);

}

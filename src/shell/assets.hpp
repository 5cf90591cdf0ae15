// The page's files, compiled into the launcher and served to the webview from memory.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Scripts, styles and images only from the embedded files; no connection of the page's own.
// The bridge talks through the webview's message handler, not over any URL.
inline constexpr std::string_view content_security_policy =
    "default-src 'self'; img-src 'self' data:; style-src 'self'; connect-src 'none'";

inline constexpr std::string_view page_scheme = "app";
inline constexpr std::string_view page_origin = "app://localhost";
inline constexpr std::string_view start_page = "app://localhost/index.html";

// The page's background ("--background" in launcher.css). The window and the webview are painted
// with it before the page has loaded, so that no frame shows the toolkit's light default.
struct Colour {
    int red, green, blue;
};
inline constexpr Colour page_background { 0x0a, 0x10, 0x21 };

struct Asset {
    std::string_view bytes;
    std::string_view content_type;
};

// The embedded file for an app://localhost URL, or nothing for any other URL or unknown path.
std::optional<Asset> find_asset(std::string_view url);

// True for URLs the window may navigate to: the embedded page only.
bool is_page_url(std::string_view url);

struct Header {
    std::string_view name;
    std::string value;
    bool operator==(Header const&) const = default;
};

// The response headers an embedded file is served with: its type, the page's policy, its length.
std::vector<Header> served_headers(Asset const& asset);

// The web content process has ended (a crash, or the system reclaiming its memory): the page to
// load again is the one that was shown, or the start page when it was none of ours.
std::string_view page_after_crash(std::string_view shown);

std::string_view bridge_script();

}

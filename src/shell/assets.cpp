#include "shell/assets.hpp"

#include <span>

#include "base/embedded.hpp"

namespace ui {
std::span<base::EmbeddedFile const> embedded_files();
}
namespace shell_scripts {
std::span<base::EmbeddedFile const> embedded_files();
}

namespace shell {
namespace {

std::string_view content_type_of(std::string_view name)
{
    auto dot = name.rfind('.');
    auto extension = dot == std::string_view::npos ? std::string_view {} : name.substr(dot + 1);
    if (extension == "html")
        return "text/html; charset=utf-8";
    if (extension == "js")
        return "text/javascript; charset=utf-8";
    if (extension == "css")
        return "text/css; charset=utf-8";
    if (extension == "png")
        return "image/png";
    if (extension == "svg")
        return "image/svg+xml";
    if (extension == "json")
        return "application/json";
    return "application/octet-stream";
}

// "app://localhost/a/b.js?x#y" -> "a/b.js"; nothing for any other origin.
std::optional<std::string_view> path_of(std::string_view url)
{
    if (!url.starts_with(page_origin))
        return std::nullopt;
    auto rest = url.substr(page_origin.size());
    if (!rest.empty() && rest.front() != '/')
        return std::nullopt;
    if (!rest.empty())
        rest.remove_prefix(1);
    rest = rest.substr(0, rest.find_first_of("?#"));
    return rest.empty() ? std::string_view("index.html") : rest;
}

}

std::optional<Asset> find_asset(std::string_view url)
{
    auto path = path_of(url);
    if (!path)
        return std::nullopt;
    for (auto const& file : ui::embedded_files())
        if (file.name == *path)
            return Asset { file.bytes, content_type_of(file.name) };
    return std::nullopt;
}

bool is_page_url(std::string_view url)
{
    return path_of(url).has_value();
}

std::vector<Header> served_headers(Asset const& asset)
{
    return {
        { "Content-Type", std::string(asset.content_type) },
        { "Content-Security-Policy", std::string(content_security_policy) },
        { "Content-Length", std::to_string(asset.bytes.size()) },
    };
}

std::string_view page_after_crash(std::string_view shown)
{
    return is_page_url(shown) ? shown : start_page;
}

std::string_view bridge_script()
{
    return shell_scripts::embedded_files().front().bytes;
}

}

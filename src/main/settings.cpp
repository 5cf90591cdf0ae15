#include "main/settings.hpp"

#include <array>
#include <cstdlib>

#include "base/json.hpp"
#include "built_in_settings.hpp"
#include "platform/files.hpp"

namespace launcher {
namespace {

std::vector<std::string> split_list(std::string_view list)
{
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= list.size()) {
        auto end = list.find(';', start);
        if (end == std::string_view::npos)
            end = list.size();
        items.emplace_back(list.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

constexpr std::array<std::string_view, 12> keys {
    "identifier", "product_name", "version", "download_base_url", "catalog_key", "update_endpoint",
    "update_key", "friends_base_url", "extract_command", "codesign_command", "policy_command", "update_platform",
};

}

Settings built_in_settings()
{
    return Settings {
        .identifier = std::string(built_in::identifier),
        .product_name = std::string(built_in::product_name),
        .version = base::Version::parse(built_in::version).value(),
        .download_base_url = std::string(built_in::download_base_url),
        .catalog_key = std::string(built_in::catalog_key),
        .update_endpoint = std::string(built_in::update_endpoint),
        .update_key = std::string(built_in::update_key),
        .friends_base_url = std::string(built_in::friends_base_url),
        .friends_sign_in_settings = std::string(built_in::friends_sign_in_settings),
        .extract_command = split_list(built_in::extract_command),
        .codesign_command = split_list(built_in::codesign_command),
        .policy_command = split_list(built_in::policy_command),
        .update_extract_command = split_list(built_in::update_extract_command),
        .update_platform = std::string(built_in::update_platform),
    };
}

base::Result<Settings> apply_overrides(Settings settings, std::string_view json)
{
    using base::json::Fields;
    auto decode = [&]() -> base::json::Expected<Settings> {
        auto document = TRY(base::json::Document::parse(json));
        auto fields = TRY(Fields::read(document.root(), keys, "struct Settings", false));
        for (auto const& member : document.root().node().members)
            if (std::find(keys.begin(), keys.end(), member.key) == keys.end())
                return tl::make_unexpected("unknown field `" + member.key + "`");
        auto text = [&](std::string_view key, std::string& target) -> base::json::Expected<void> {
            if (auto value = fields.optional(key))
                target = TRY(value->string());
            return {};
        };
        auto list = [&](std::string_view key, std::vector<std::string>& target) -> base::json::Expected<void> {
            if (auto value = fields.optional(key)) {
                target.clear();
                for (auto const& item : TRY(value->array()))
                    target.push_back(TRY(item.string()));
            }
            return {};
        };
        TRY(text("identifier", settings.identifier));
        TRY(text("product_name", settings.product_name));
        if (auto value = fields.optional("version"))
            settings.version = TRY(value->version());
        TRY(text("download_base_url", settings.download_base_url));
        TRY(text("catalog_key", settings.catalog_key));
        TRY(text("update_endpoint", settings.update_endpoint));
        TRY(text("update_key", settings.update_key));
        TRY(text("friends_base_url", settings.friends_base_url));
        TRY(list("extract_command", settings.extract_command));
        TRY(list("codesign_command", settings.codesign_command));
        TRY(list("policy_command", settings.policy_command));
        TRY(text("update_platform", settings.update_platform));
        return settings;
    };
    auto result = decode();
    if (!result)
        return base::fail(messages::cannot_read_settings, { result.error() });
    return std::move(*result);
}

base::Result<Settings> load_settings()
{
    auto settings = built_in_settings();
    if constexpr (!built_in::developer_settings)
        return settings;
    char const* file = std::getenv("ELVARANE_LAUNCHER_SETTINGS");
    if (!file || !*file)
        return settings;
    auto bytes = platform::read_whole_file(file);
    if (!bytes)
        return base::fail(messages::cannot_read_settings, bytes.error());
    return apply_overrides(std::move(settings), *bytes);
}

std::optional<fs::path> developer_ca_bundle()
{
    char const* bundle = std::getenv("CURL_CA_BUNDLE");
    if (!built_in::developer_settings || !bundle || !*bundle)
        return std::nullopt;
    return fs::path(bundle);
}

}

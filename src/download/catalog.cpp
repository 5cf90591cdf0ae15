#include "download/catalog.hpp"

#include <algorithm>
#include <charconv>
#include <array>
#include <set>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "base/json.hpp"

namespace download {
namespace {

using base::fail;
using base::json::Expected;
using base::json::Fields;
using base::json::Value;
namespace urls = boost::urls;

constexpr std::array<std::string_view, 2> catalog_keys { "schema", "releases" };
constexpr std::array<std::string_view, 3> release_keys { "version", "full", "delta" };
constexpr std::array<std::string_view, 3> delta_keys { "from", "patch", "signature" };
constexpr std::array<std::string_view, 2> package_keys { "patch", "signature" };
constexpr std::array<std::string_view, 3> artifact_keys { "url", "bytes", "sha256" };

struct Document {
    std::uint32_t schema = 0;
    std::vector<Release> releases;
};

Expected<Artifact> read_artifact(Value const& value)
{
    auto fields = TRY(Fields::read(value, artifact_keys, "struct Artifact", true));
    Artifact artifact;
    artifact.url = TRY(TRY(fields.required("url")).string());
    artifact.bytes = TRY(TRY(fields.required("bytes")).u64());
    artifact.sha256 = TRY(TRY(fields.required("sha256")).string());
    return artifact;
}

Expected<Package> read_package_fields(Fields const& fields)
{
    Package package;
    package.patch = TRY(read_artifact(TRY(fields.required("patch"))));
    package.signature = TRY(read_artifact(TRY(fields.required("signature"))));
    return package;
}

Expected<Release> read_release(Value const& value)
{
    auto fields = TRY(Fields::read(value, release_keys, "struct Release", true));
    Release release;
    release.version = TRY(TRY(fields.required("version")).version());
    release.full = TRY(read_package_fields(TRY(Fields::read(TRY(fields.required("full")), package_keys,
                                                            "struct Package", true))));
    if (auto delta = fields.optional("delta")) {
        // A delta is an object only: its "from" stands beside the package's keys.
        auto delta_fields = TRY(Fields::read(*delta, delta_keys, "struct Delta", false));
        Delta parsed;
        parsed.from = TRY(TRY(delta_fields.required("from")).version());
        parsed.package = TRY(read_package_fields(delta_fields));
        release.delta = std::move(parsed);
    }
    return release;
}

Expected<Document> read_document(std::string_view bytes)
{
    auto document = TRY(base::json::Document::parse(bytes));
    auto fields = TRY(Fields::read(document.root(), catalog_keys, "struct Catalog", true));
    Document catalog;
    catalog.schema = TRY(TRY(fields.required("schema")).u32());
    for (auto const& release : TRY(TRY(fields.required("releases")).array()))
        catalog.releases.push_back(TRY(read_release(release)));
    return catalog;
}

bool is_lower_hex(std::string_view text, std::size_t length)
{
    return text.size() == length
        && std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Only the relay on this machine, in the exact URL form the relay serves.
bool is_preview_location(urls::url_view url, std::string_view file_name)
{
    if (url.scheme() != "http" || url.host_type() != urls::host_type::ipv4 || url.host() != "127.0.0.1")
        return false;
    // The parser's port number is 0 for a port past 65535, so the digits are read here.
    unsigned port = 0;
    auto digits = url.port();
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || port < 1 || port > 65535
        || port == 80)
        return false;
    if (url.has_userinfo() || url.has_query() || url.has_fragment())
        return false;
    std::string_view path = url.encoded_path();
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0;;) {
        auto slash = path.find('/', at);
        pieces.push_back(path.substr(at, slash - at));
        if (slash == std::string_view::npos)
            break;
        at = slash + 1;
    }
    return pieces.size() == 5 && pieces[0].empty() && is_lower_hex(pieces[1], 32) && pieces[2] == "preview"
        && pieces[3] == channel && pieces[4] == file_name;
}

}

Result<void> Artifact::validate(std::string_view extension, std::uint64_t limit, std::optional<urls::url_view> base)
{
    auto file_name = sha256 + "." + std::string(extension);
    if (!is_lower_hex(sha256, 64) || bytes < 1 || bytes > limit)
        return fail(messages::invalid_artifact);
    if (base) {
        if (url != std::string(channel) + "/" + file_name)
            return fail(messages::invalid_official_path);
        urls::url resolved;
        auto reference = urls::parse_relative_ref(url);
        if (!reference)
            return tl::make_unexpected(reference.error().message());
        auto result = urls::resolve(*base, *reference, resolved);
        if (!result)
            return tl::make_unexpected(result.error().message());
        url = std::string(resolved.buffer());
        return {};
    }
    // A URI with a scheme is absolute; a fragment is refused below, by the relay's rules.
    auto parsed = urls::parse_uri(url);
    if (!parsed)
        return fail(messages::invalid_preview_url);
    urls::url normal(*parsed);
    normal.normalize();
    if (!is_preview_location(normal, file_name))
        return fail(messages::invalid_preview_artifact);
    url = std::string(normal.buffer());
    return {};
}

Result<std::vector<Release>> parse(std::string_view bytes, std::optional<urls::url_view> base)
{
    auto document = read_document(bytes);
    if (!document)
        return fail(messages::invalid_catalog_because, document.error());
    auto& releases = document->releases;
    if (document->schema != 1 || releases.empty())
        return fail(messages::invalid_catalog);
    std::set<base::Version> versions;
    for (auto const& release : releases)
        if (!versions.insert(release.version).second)
            return fail(messages::invalid_catalog);

    for (auto& release : releases) {
        TRY(release.full.patch.validate("pwr", patch_limit, base));
        TRY(release.full.signature.validate("pwr.sig", signature_limit, base));
        if (!release.delta)
            continue;
        auto& delta = *release.delta;
        if (!(delta.from < release.version) || !versions.contains(delta.from))
            return fail(messages::invalid_base_version);
        TRY(delta.package.patch.validate("pwr", patch_limit, base));
        TRY(delta.package.signature.validate("pwr.sig", signature_limit, base));
        if (delta.package.signature.sha256 != release.full.signature.sha256)
            return fail(messages::different_targets);
    }
    std::stable_sort(releases.begin(), releases.end(),
                     [](Release const& a, Release const& b) { return a.version > b.version; });
    return std::move(releases);
}

}

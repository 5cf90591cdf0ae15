#include <gtest/gtest.h>

#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include "download/catalog.hpp"

using download::parse;
using nlohmann::json;

namespace {

std::string digest(char c) { return std::string(64, c); }

json artifact(std::string sha, std::string extension, std::uint64_t bytes = 10, std::string url = {})
{
    if (url.empty())
        url = "macos-universal/" + sha + "." + extension;
    return { { "url", url }, { "bytes", bytes }, { "sha256", sha } };
}

json package(char patch, char signature)
{
    return { { "patch", artifact(digest(patch), "pwr") }, { "signature", artifact(digest(signature), "pwr.sig") } };
}

json release(std::string version, char patch = 'a', char signature = 'b')
{
    return { { "version", version }, { "full", package(patch, signature) } };
}

json catalog(std::vector<json> releases) { return { { "schema", 1 }, { "releases", releases } }; }

auto const service_base = boost::urls::parse_absolute_uri("https://downloads.example.test/").value();

std::string error_of(json const& document, bool official = true)
{
    auto result = parse(document.dump(), official ? std::optional(boost::urls::url_view(service_base)) : std::nullopt);
    return result ? "" : result.error();
}

}

TEST(Catalog, orders_releases_highest_first_and_makes_urls_absolute)
{
    auto releases = parse(catalog({ release("1.0.0"), release("1.1.0-beta.2"), release("1.1.0"), release("0.9.9"),
                                    release("1.2.0+b"), release("1.2.0+a") })
                              .dump(),
                          service_base)
                        .value();
    std::vector<std::string> order;
    for (auto const& r : releases)
        order.push_back(r.version.text());
    EXPECT_EQ(order, (std::vector<std::string> { "1.2.0+b", "1.2.0+a", "1.1.0", "1.1.0-beta.2", "1.0.0", "0.9.9" }));
    EXPECT_EQ(releases[0].full.patch.url, "https://downloads.example.test/macos-universal/" + digest('a') + ".pwr");
    EXPECT_EQ(releases[0].id(), digest('b'));
}

TEST(Catalog, accepts_arrays_of_values_unknown_keys_and_null_deltas)
{
    json compact = { 1, json::array({ json::array({ "2.0.0",
                                                    json::array({ json::array({ "macos-universal/" + digest('a') + ".pwr", 5, digest('a') }),
                                                                  artifact(digest('b'), "pwr.sig") }),
                                                    nullptr }) }) };
    EXPECT_EQ(error_of(compact), "");
    auto with_notes = catalog({ release("1.0.0") });
    with_notes["releases"][0]["notes"] = "ignored";
    with_notes["releases"][0]["delta"] = nullptr;
    EXPECT_EQ(error_of(with_notes), "");
}

TEST(Catalog, refuses_bad_documents_with_the_first_failing_rule)
{
    auto with = [](std::function<void(json&)> change) {
        auto document = catalog({ release("1.1.0"), release("1.0.0", 'c', 'd') });
        change(document);
        return document;
    };
    auto delta = [](std::string from, char signature = 'b') {
        json d = package('e', signature);
        d["from"] = from;
        return d;
    };
    struct Case {
        char const* why;
        json document;
        std::string error;
    } const cases[] = {
        { "schema 2", with([](json& d) { d["schema"] = 2; }), "Invalid release catalog." },
        { "no releases", catalog({}), "Invalid release catalog." },
        { "same version twice", catalog({ release("1.2.0"), release("1.2.0", 'c', 'd') }), "Invalid release catalog." },
        { "missing full", with([](json& d) { d["releases"][1].erase("full"); }), "Invalid release catalog. missing field `full`" },
        { "bad version", with([](json& d) { d["releases"][0]["version"] = "v1"; }), "Invalid release catalog. unexpected character 'v'" },
        { "upper-case digest", with([](json& d) { d["releases"][0]["full"]["patch"] = artifact(digest('A'), "pwr"); }),
          "Invalid artifact in the release catalog." },
        { "63 digits", with([](json& d) { d["releases"][0]["full"]["patch"] = artifact(std::string(63, 'a'), "pwr"); }),
          "Invalid artifact in the release catalog." },
        { "empty file", with([](json& d) { d["releases"][0]["full"]["patch"]["bytes"] = 0; }), "Invalid artifact in the release catalog." },
        { "signature over 16 MiB", with([](json& d) { d["releases"][0]["full"]["signature"]["bytes"] = 16777217; }),
          "Invalid artifact in the release catalog." },
        { "leading slash", with([](json& d) { d["releases"][0]["full"]["patch"]["url"] = "/macos-universal/" + digest('a') + ".pwr"; }),
          "Invalid official release path." },
        { "absolute url", with([](json& d) {
              d["releases"][0]["full"]["patch"]["url"] = "https://downloads.example.test/macos-universal/" + digest('a') + ".pwr";
          }),
          "Invalid official release path." },
        { "http url for the https service", with([](json& d) {
              d["releases"][0]["full"]["patch"]["url"] = "http://downloads.example.test/macos-universal/" + digest('a') + ".pwr";
          }),
          "Invalid official release path." },
        { "delta from itself", with([&](json& d) { d["releases"][0]["delta"] = delta("1.1.0"); }), "The update has an invalid base version." },
        { "delta from a higher version", with([&](json& d) { d["releases"][1]["delta"] = delta("1.1.0", 'd'); }),
          "The update has an invalid base version." },
        { "delta from an unknown version, with bad artifacts too", with([&](json& d) {
              auto bad = delta("0.5.0");
              bad["patch"]["bytes"] = 0;
              d["releases"][0]["delta"] = bad;
          }),
          "The update has an invalid base version." },
        { "delta to other files", with([&](json& d) { d["releases"][0]["delta"] = delta("1.0.0", 'f'); }),
          "The update and full build target different files." },
        { "the first bad release in document order decides", catalog({ release("1.0.0", 'A', 'b'), release("2.0.0", 'a', 'b') }),
          "Invalid artifact in the release catalog." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        auto error = error_of(c.document);
        EXPECT_TRUE(error.starts_with(c.error)) << error;
    }
    // The limits themselves are allowed.
    EXPECT_EQ(error_of(with([](json& d) {
                  d["releases"][0]["full"]["signature"]["bytes"] = 16777216;
                  d["releases"][0]["full"]["patch"]["bytes"] = 2147483648u;
              })),
              "");
    EXPECT_EQ(error_of(with([&](json& d) { d["releases"][0]["delta"] = delta("1.0.0"); })), "");
}

TEST(Catalog, takes_preview_artifacts_only_from_the_local_relay)
{
    auto token = std::string("0123456789abcdef0123456789abcdef");
    auto preview = [&](std::string url) {
        auto document = catalog({ release("1.0.0") });
        document["releases"][0]["full"]["patch"]["url"] = url;
        document["releases"][0]["full"]["signature"]["url"] =
            "http://127.0.0.1:8080/" + token + "/preview/macos-universal/" + digest('b') + ".pwr.sig";
        return error_of(document, false);
    };
    auto file = digest('a') + ".pwr";
    auto good = "http://127.0.0.1:8080/" + token + "/preview/macos-universal/" + file;
    EXPECT_EQ(preview(good), "");
    EXPECT_EQ(preview("HTTP://127.0.0.1:8080/" + token + "/preview/macos-universal/" + file), "");
    for (auto port : { "1", "65535" })
        EXPECT_EQ(preview("http://127.0.0.1:" + std::string(port) + "/" + token + "/preview/macos-universal/" + file), "");
    EXPECT_EQ(preview("not a url"), "Invalid private preview URL.");
    for (auto const& refused : {
             "http://localhost:8080/" + token + "/preview/macos-universal/" + file,
             "https://127.0.0.1:8080/" + token + "/preview/macos-universal/" + file,
             "http://127.0.0.1/" + token + "/preview/macos-universal/" + file,
             "http://127.0.0.1:80/" + token + "/preview/macos-universal/" + file,
             "http://127.0.0.1:080/" + token + "/preview/macos-universal/" + file,
             "http://127.0.0.1:0/" + token + "/preview/macos-universal/" + file,
             "http://127.0.0.1:65536/" + token + "/preview/macos-universal/" + file,
             "http://127.0.0.1:18446744073709551617/" + token + "/preview/macos-universal/" + file,
             good + "?x=1",
             good + "#top",
             "http://user@127.0.0.1:8080/" + token + "/preview/macos-universal/" + file,
             "http://127.0.0.1:8080/" + token.substr(1) + "/preview/macos-universal/" + file,
             "http://127.0.0.1:8080/" + token + "/preview/macos-universal/" + digest('c') + ".pwr",
             "http://127.0.0.1:8080/" + token + "/preview/other/macos-universal/" + file,
         }) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(preview(refused), "Invalid artifact in the private preview catalog.");
    }
}

// Release catalogs in both forms: the official payload, whose artifact URLs resolve against the
// download service, and a private preview catalog, whose URLs must name the local relay.
#include <boost/url/parse.hpp>

#include "download/catalog.hpp"
#include "fuzz.hpp"

ELVARANE_FUZZ(bytes)
{
    static auto const base = boost::urls::parse_absolute_uri("https://downloads.example.test/").value();
    for (auto form : { std::optional<boost::urls::url_view>(base), std::optional<boost::urls::url_view>() }) {
        auto releases = download::parse(bytes, form);
        if (!releases)
            continue;
        // What is accepted is ordered highest version first.
        for (std::size_t i = 1; i < releases->size(); ++i)
            fuzz_check((*releases)[i - 1].version > (*releases)[i].version);
    }
}

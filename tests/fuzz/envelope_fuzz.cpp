// The signed envelope of the official catalog, read before its signature is checked.
#include <boost/url/parse.hpp>

#include "fuzz.hpp"
#include "official/catalog.hpp"

ELVARANE_FUZZ(bytes)
{
    static auto const base = boost::urls::parse_absolute_uri("https://downloads.example.test/").value();
    // The public key of RFC 8032's first test vector; the seed corpus is signed with its secret.
    static std::array<std::uint8_t, 32> const key = [] {
        auto decoded = official::decode("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", 32).value();
        std::array<std::uint8_t, 32> out;
        std::copy(decoded.begin(), decoded.end(), out.begin());
        return out;
    }();
    (void)official::verified_releases(bytes, key, base);
}

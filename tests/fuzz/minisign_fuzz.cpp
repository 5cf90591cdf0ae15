// minisign public keys and signatures as the update manifest and the settings carry them. The
// first byte chooses which reader gets the rest.
#include "fuzz.hpp"
#include "update/minisign.hpp"

ELVARANE_FUZZ(input)
{
    if (input.empty())
        return;
    auto bytes = input.substr(1);
    // A key made with `elvarane-publish update-keygen`; the seed signatures are made with it.
    static auto const key = update::parse_public_key(
        "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMDI4YmVjZjkzOTYxZjI0NgpSV1FDaSt6NU9XSHlSZzJua0FqQVpyd3FYTUozQVl1aktaS1pNemFKc0U1UGhBSFJsK3RMN1F6cgo=");
    switch (input[0] % 3) {
    case 0:
        (void)update::parse_public_key(bytes);
        break;
    case 1:
        if (key)
            if (auto verified = update::verify("Elvarane Launcher", bytes, *key))
                (void)update::signed_version(verified->trusted_comment);
        break;
    default:
        (void)update::signed_version(bytes);
        break;
    }
}

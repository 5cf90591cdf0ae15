// The launcher update manifest.
#include "fuzz.hpp"
#include "update/updater.hpp"

ELVARANE_FUZZ(bytes)
{
    auto manifest = update::parse_manifest(bytes, "linux-x86_64");
    if (manifest)
        fuzz_check(base::Version::parse(manifest->version.text()).value() == manifest->version);
}

// Semantic versions: what parses prints back to itself, and precedence is a total order.
#include "base/semver.hpp"
#include "fuzz.hpp"

ELVARANE_FUZZ(bytes)
{
    auto split = bytes.find('\n');
    auto a = base::Version::parse(bytes.substr(0, split));
    if (!a)
        return;
    fuzz_check(base::Version::parse(a->text()).value() == *a);
    if (split == std::string_view::npos)
        return;
    auto b = base::Version::parse(bytes.substr(split + 1));
    if (!b)
        return;
    auto forward = *a <=> *b;
    auto backward = *b <=> *a;
    fuzz_check((forward == 0) == (backward == 0) && (forward < 0) == (backward > 0));
    fuzz_check((forward == 0) == (*a == *b));
}

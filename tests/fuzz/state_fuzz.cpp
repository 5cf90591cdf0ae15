// The state file: whatever it accepts, it writes back in a form that reads as the same record.
#include "fuzz.hpp"
#include "install/state.hpp"

ELVARANE_FUZZ(bytes)
{
    auto library = install::decode(bytes);
    if (!library)
        return;
    auto written = install::encode(*library);
    if (!written)
        return; // a path that is not UTF-8 cannot be written as JSON; saving reports it
    auto again = install::decode(*written);
    fuzz_check(again.has_value());
    fuzz_check(*again == *library);
}

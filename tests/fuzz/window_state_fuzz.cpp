// The window-state file: any bytes give a state no smaller than the window's minimum.
#include "fuzz.hpp"
#include "shell/window_state.hpp"

ELVARANE_FUZZ(bytes)
{
    auto state = shell::decode_window_state(bytes);
    fuzz_check(state.width >= shell::minimum_width && state.height >= shell::minimum_height);
    fuzz_check(state.x.has_value() == state.y.has_value());
}

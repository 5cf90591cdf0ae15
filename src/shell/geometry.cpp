#include "shell/geometry.hpp"

#include <algorithm>

namespace shell {
namespace {

// How much of the window's top edge a screen shows for the window to be reachable there: a
// strip of its title bar wide enough to grab.
constexpr int grab_width = 100;
constexpr int grab_height = 20;

bool shows_top_edge(Rect const& screen, Rect const& window)
{
    long left = std::max<long>(screen.x, window.x);
    long right = std::min<long>(long(screen.x) + screen.width, long(window.x) + window.width);
    long top = std::max<long>(screen.y, window.y);
    long bottom = std::min<long>(long(screen.y) + screen.height, long(window.y) + grab_height);
    return right - left >= grab_width && bottom - top >= grab_height;
}

}

Placement frame_to_restore(WindowState const& saved, std::span<Rect const> screens, Size minimum)
{
    Placement placement { { std::max(saved.width, minimum.width), std::max(saved.height, minimum.height) }, std::nullopt };
    if (!saved.x || !saved.y)
        return placement;
    Rect window { *saved.x, *saved.y, placement.size.width, placement.size.height };
    if (std::any_of(screens.begin(), screens.end(), [&](Rect const& screen) { return shows_top_edge(screen, window); }))
        placement.top_left = Point { *saved.x, *saved.y };
    return placement;
}

void record_frame(WindowState& state, Rect frame, Size minimum)
{
    if (state.maximized || state.fullscreen)
        return;
    state.width = std::max(frame.width, minimum.width);
    state.height = std::max(frame.height, minimum.height);
    state.x = frame.x;
    state.y = frame.y;
}

void note_modes(WindowState& state, bool maximized, bool fullscreen)
{
    state.fullscreen = fullscreen;
    if (!fullscreen)
        state.maximized = maximized;
}

Rect flip_vertically(Rect rect, int main_top)
{
    return { rect.x, main_top - rect.y - rect.height, rect.width, rect.height };
}

}

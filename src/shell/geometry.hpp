// Where the main window opens and what of its frame is remembered: the rules every backend
// applies to the answers of its own toolkit. Coordinates have their origin at the top left of
// the main screen, y growing downwards, as the state file keeps them.
#pragma once

#include <optional>
#include <span>

#include "shell/window_state.hpp"

namespace shell {

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(Point const&) const = default;
};

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(Size const&) const = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(Rect const&) const = default;
};

inline constexpr Size minimum_size { minimum_width, minimum_height };

// What a window opens with: its content size and its top-left corner, or no corner when it
// opens centred.
struct Placement {
    Size size;
    std::optional<Point> top_left;
    bool operator==(Placement const&) const = default;
};

// The saved size, never below `minimum`, at the saved place when one of `screens` (their usable
// areas) shows the window's top edge well enough to grab it; otherwise, and on the first run,
// centred: a display that has been removed since must not keep the window out of sight.
Placement frame_to_restore(WindowState const& saved, std::span<Rect const> screens, Size minimum);

// The window now covers `frame` (its top-left corner and its content size). Nothing is taken
// while it is maximised or full screen, so that the next run opens with the size the person chose.
void record_frame(WindowState& state, Rect frame, Size minimum);

// The toolkit reports whether the window is maximised (zoomed) and whether it is full screen.
// Full screen counts as zoomed on some toolkits: while full screen, the maximised state from
// before is kept, as the one the window returns to and the next run opens with.
void note_modes(WindowState& state, bool maximized, bool fullscreen);

// AppKit's screen coordinates grow upwards from the bottom of the main screen, whose top is at
// `main_top` there. The same turn converts both ways.
Rect flip_vertically(Rect rect, int main_top);

}

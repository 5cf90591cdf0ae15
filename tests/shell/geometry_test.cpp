#include <gtest/gtest.h>

#include <vector>

#include "shell/geometry.hpp"

using namespace shell;

namespace {

WindowState saved_at(int x, int y, int width = 990, int height = 740)
{
    WindowState state;
    state.width = width;
    state.height = height;
    state.x = x;
    state.y = y;
    return state;
}

// A laptop's screen without its menu bar, and a larger display to its right.
Rect const laptop { 0, 25, 1440, 875 };
Rect const display { 1440, 0, 2560, 1440 };

struct RestoreCase {
    char const* why;
    WindowState saved;
    std::vector<Rect> screens;
    Placement expected;
};

}

TEST(WindowGeometry, opens_at_the_saved_place_only_where_a_screen_shows_its_top_edge)
{
    std::vector<RestoreCase> const cases {
        { "first run", WindowState {}, { laptop }, { { 990, 740 }, std::nullopt } },
        { "on the only screen", saved_at(40, 60), { laptop }, { { 990, 740 }, Point { 40, 60 } } },
        { "on the second screen", saved_at(2000, 300), { laptop, display }, { { 990, 740 }, Point { 2000, 300 } } },
        { "partly off the left edge", saved_at(-500, 60), { laptop }, { { 990, 740 }, Point { -500, 60 } } },
        { "on a display removed since", saved_at(2000, 300), { laptop }, { { 990, 740 }, std::nullopt } },
        { "only a sliver of the title bar on screen", saved_at(1380, 60), { laptop }, { { 990, 740 }, std::nullopt } },
        { "title bar above every screen", saved_at(40, -300), { laptop, display }, { { 990, 740 }, std::nullopt } },
        { "title bar under the menu bar", saved_at(40, 10), { laptop }, { { 990, 740 }, std::nullopt } },
        { "below the bottom of every screen", saved_at(40, 1500), { laptop, display }, { { 990, 740 }, std::nullopt } },
        { "no screen known", saved_at(40, 60), {}, { { 990, 740 }, std::nullopt } },
        { "smaller than the minimum", saved_at(40, 60, 300, 200), { laptop }, { { 600, 525 }, Point { 40, 60 } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(frame_to_restore(c.saved, c.screens, minimum_size), c.expected);
    }
}

TEST(WindowGeometry, records_the_frame_only_of_a_window_neither_maximised_nor_full_screen)
{
    WindowState state = saved_at(40, 60);
    record_frame(state, { 100, 120, 1200, 800 }, minimum_size);
    EXPECT_EQ(state, saved_at(100, 120, 1200, 800));

    record_frame(state, { -7, 30, 200, 100 }, minimum_size);
    EXPECT_EQ(state, saved_at(-7, 30, 600, 525));

    for (auto [maximized, fullscreen] : { std::pair { true, false }, std::pair { false, true } }) {
        WindowState before = saved_at(40, 60);
        before.maximized = maximized;
        before.fullscreen = fullscreen;
        WindowState after = before;
        record_frame(after, { 0, 0, 2560, 1440 }, minimum_size);
        EXPECT_EQ(after, before);
    }
}

TEST(WindowGeometry, full_screen_keeps_the_maximised_state_the_window_returns_to)
{
    struct Case {
        char const* why;
        bool maximized_before;
        bool reported_maximized;
        bool reported_fullscreen;
        bool maximized_after;
    } const cases[] = {
        { "maximised", false, true, false, true },
        { "restored", true, false, false, false },
        { "full screen counted as zoomed", false, true, true, false },
        { "full screen from maximised, reported unzoomed", true, false, true, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        WindowState state;
        state.maximized = c.maximized_before;
        note_modes(state, c.reported_maximized, c.reported_fullscreen);
        EXPECT_EQ(state.maximized, c.maximized_after);
        EXPECT_EQ(state.fullscreen, c.reported_fullscreen);
    }
    // Leaving full screen takes the toolkit's word again.
    WindowState state;
    note_modes(state, true, true);
    note_modes(state, true, false);
    EXPECT_TRUE(state.maximized);
}

TEST(WindowGeometry, turns_appkit_coordinates_upside_down_and_back)
{
    // A 1920 × 1080 main screen: a window whose bottom is 100 points up and which is 700 tall
    // has its top 280 below the screen's top; a display above the main one lies at negative y.
    EXPECT_EQ(flip_vertically({ 10, 100, 990, 700 }, 1080), (Rect { 10, 280, 990, 700 }));
    EXPECT_EQ(flip_vertically({ 0, 1080, 2560, 1440 }, 1080), (Rect { 0, -1440, 2560, 1440 }));
    for (Rect rect : { Rect { 10, 100, 990, 700 }, Rect { -1920, -300, 1920, 1200 } })
        EXPECT_EQ(flip_vertically(flip_vertically(rect, 1080), 1080), rect);
}

#include "shell/window_state.hpp"

#include <algorithm>

#include "base/json_tree.hpp"
#include "platform/files.hpp"

namespace shell {

WindowState load_window_state(std::filesystem::path const& file)
{
    auto bytes = platform::read_whole_file(file);
    if (!bytes)
        return {};
    return decode_window_state(*bytes);
}

WindowState decode_window_state(std::string_view bytes)
{
    WindowState state;
    try {
        auto parsed = base::json::parse_tree(bytes);
        if (!parsed)
            return state;
        auto const& json = *parsed;
        state.width = std::max(minimum_width, json.value("width", state.width));
        state.height = std::max(minimum_height, json.value("height", state.height));
        if (json.contains("x") && json.contains("y") && json["x"].is_number_integer() && json["y"].is_number_integer()) {
            state.x = json["x"].get<int>();
            state.y = json["y"].get<int>();
        }
        state.maximized = json.value("maximized", false);
        state.fullscreen = json.value("fullscreen", false);
    } catch (nlohmann::json::exception const&) {
        return WindowState {};
    }
    return state;
}

void save_window_state(std::filesystem::path const& file, WindowState const& state)
{
    nlohmann::ordered_json json;
    json["width"] = state.width;
    json["height"] = state.height;
    if (state.x && state.y) {
        json["x"] = *state.x;
        json["y"] = *state.y;
    }
    json["maximized"] = state.maximized;
    json["fullscreen"] = state.fullscreen;
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    (void)platform::replace_file(file, json.dump(), 0600);
}

}

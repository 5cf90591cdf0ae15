#include "shell/window_state.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/json_tree.hpp"
#include "platform/files.hpp"

namespace shell {
namespace {

// Only an integer an int holds: nlohmann's own conversion would wrap a larger one into some other
// size or place, and turning a fraction beyond int's range into an int is undefined.
template<typename Json>
std::optional<int> whole_number(Json const& json, char const* key)
{
    auto found = json.find(key);
    if (found == json.end())
        return std::nullopt;
    if (found->is_number_unsigned()) {
        auto value = found->template get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            return static_cast<int>(value);
    } else if (found->is_number_integer()) {
        auto value = found->template get<std::int64_t>();
        if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
            return static_cast<int>(value);
    }
    return std::nullopt;
}

}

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
        state.width = std::max(minimum_width, whole_number(json, "width").value_or(state.width));
        state.height = std::max(minimum_height, whole_number(json, "height").value_or(state.height));
        auto x = whole_number(json, "x");
        auto y = whole_number(json, "y");
        if (x && y) {
            state.x = x;
            state.y = y;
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

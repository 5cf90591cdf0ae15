// Progress of long work, reported through a sink so that nothing below the command layer knows
// who listens.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace base {

struct Progress {
    std::string_view label; // one of the fixed labels below
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> total;

    bool operator==(Progress const&) const = default;
};

using ProgressSink = std::function<void(Progress const&)>;

namespace labels {
inline constexpr std::string_view downloading_game_files = "Downloading game files";
inline constexpr std::string_view downloading_game_update = "Downloading game update";
inline constexpr std::string_view installing_game_files = "Verifying and installing game files";
inline constexpr std::string_view downloading_launcher_update = "Downloading launcher update";
inline constexpr std::string_view installing_launcher_update = "Verifying and installing launcher update";
}

}

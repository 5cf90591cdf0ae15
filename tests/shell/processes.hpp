// Processes of a window test: the launcher that WebKitWebDriver started, and its web content
// processes, found through /proc.
#pragma once

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/temporary_folder.hpp"

namespace window_testing {

namespace fs = std::filesystem;

// The launcher a WebKitWebDriver started: its one child running the launcher's executable.
inline std::optional<pid_t> child_of(pid_t parent)
{
    for (auto const& entry : fs::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code error;
        if (fs::read_symlink(entry.path() / "exe", error) != fs::path(ELVARANE_LAUNCHER_PATH))
            continue;
        auto stat = testing_support::read_file(entry.path() / "stat");
        if (stat.rfind(')') == std::string::npos)
            continue;
        // pid (comm) state ppid ...
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string state;
        pid_t ppid = 0;
        fields >> state >> ppid;
        if (ppid == parent)
            return static_cast<pid_t>(std::stoi(name));
    }
    return std::nullopt;
}

// The launcher's web content processes: its WebKitWebProcess children ("comm" keeps 15 characters).
// A page it navigated away from may keep one of its own for a while, besides the page shown.
inline std::vector<pid_t> web_processes_of(pid_t launcher)
{
    std::vector<pid_t> found;
    for (auto const& entry : fs::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        auto stat = testing_support::read_file(entry.path() / "stat");
        auto open = stat.find('(');
        auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || stat.substr(open + 1, close - open - 1) != "WebKitWebProces")
            continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        fields >> state >> ppid;
        if (ppid == launcher && state != "Z")
            found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

// Gone, or ended and waiting for its parent to collect it.
inline bool has_ended(pid_t pid)
{
    std::error_code error;
    if (!fs::exists(fs::path("/proc") / std::to_string(pid), error))
        return true;
    auto stat = testing_support::read_file(fs::path("/proc") / std::to_string(pid) / "stat");
    if (stat.rfind(')') == std::string::npos)
        return true;
    auto state = stat.substr(stat.rfind(')') + 2, 1);
    return state == "Z" || state == "X";
}

}

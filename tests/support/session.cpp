#include "support/session.hpp"

#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace testing_support {
namespace {

platform::Process start(std::filesystem::path const& data_home)
{
    // The child inherits our environment; point its data folder at the test's folder.
    ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    return platform::Process::spawn({ .program = ELVARANE_LAUNCHER_PATH,
                                      .arguments = { "invoke", "--session" },
                                      .input = platform::Stdio::pipe,
                                      .output = platform::Stdio::pipe,
                                      .errors = platform::Stdio::inherit })
        .value();
}

}

bool await_moment(platform::Process& launcher, std::function<bool(std::string const& progress)> const& moment,
                  std::string& progress)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd errors { launcher.errors_fd(), POLLIN, 0 };
        if (::poll(&errors, 1, 1) > 0) {
            char chunk[4096];
            auto n = ::read(launcher.errors_fd(), chunk, sizeof chunk);
            if (n <= 0)
                return false; // the launcher ended before the moment came
            progress.append(chunk, static_cast<std::size_t>(n));
        }
        if (moment(progress))
            return true;
    }
    return false;
}

LauncherSession::LauncherSession(std::filesystem::path const& data_home)
    : m_process(start(data_home))
{
}

LauncherSession::~LauncherSession()
{
    m_process.close_input();
    (void)m_process.wait();
}

nlohmann::json LauncherSession::call(std::string const& command, nlohmann::json arguments)
{
    auto line = nlohmann::json::array({ command, std::move(arguments) }).dump() + "\n";
    if (::write(m_process.input_fd(), line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        throw std::runtime_error("the launcher session closed its input");
    while (true) {
        auto end = m_buffer.find('\n');
        if (end != std::string::npos) {
            auto reply = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return nlohmann::json::parse(reply);
        }
        char chunk[4096];
        auto n = ::read(m_process.output_fd(), chunk, sizeof chunk);
        if (n <= 0)
            throw std::runtime_error("the launcher session ended early");
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

}

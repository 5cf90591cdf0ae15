// The real executable's command line, with and without a display: help, the version and refusals
// answer at once and the same either way, and never open a window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "main/command_line.hpp"
#include "main/commands.hpp"
#include "platform/process.hpp"
#include "support/temporary_folder.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Run {
    bool ended = false; // a window would keep the launcher running
    int status = -1;
    std::string output;
    std::string errors;
};

// Runs the launcher for at most `limit`, reading both of its streams as they come.
Run run_launcher(std::vector<std::string> arguments, std::chrono::seconds limit = 30s)
{
    auto process = platform::Process::spawn({ .program = ELVARANE_LAUNCHER_PATH,
                                              .arguments = std::move(arguments),
                                              .output = platform::Stdio::pipe,
                                              .errors = platform::Stdio::pipe })
                       .value();
    Run run;
    auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd streams[] = { { process.output_fd(), POLLIN, 0 }, { process.errors_fd(), POLLIN, 0 } };
    std::string* texts[] = { &run.output, &run.errors };
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        if (::poll(streams, 2, 100) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (streams[i].fd < 0 || !(streams[i].revents & (POLLIN | POLLHUP)))
                continue;
            char chunk[4096];
            auto n = ::read(streams[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                texts[i]->append(chunk, static_cast<std::size_t>(n));
            } else {
                streams[i].fd = -1;
                --open;
            }
        }
    }
    auto status = process.wait_for(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration(1s))))
                      .value();
    if (!status) {
        (void)process.kill();
        (void)process.wait();
        return run;
    }
    run.ended = true;
    run.status = status->exited() ? status->code() : 128 + status->signal();
    return run;
}

constexpr char xvfb_program[] = "/usr/bin/Xvfb";

// A virtual display of the test's own, on the first free number.
class VirtualDisplay {
public:
    VirtualDisplay()
        : m_server(platform::Process::spawn({ .program = xvfb_program,
                                              .arguments = { "-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                                                             "640x480x24" },
                                              .output = platform::Stdio::pipe })
                       .value())
    {
        std::string number;
        char c = 0;
        pollfd ready { m_server.output_fd(), POLLIN, 0 };
        while (::poll(&ready, 1, 30'000) > 0 && ::read(m_server.output_fd(), &c, 1) == 1 && c != '\n')
            number += c;
        m_name = ":" + number;
    }
    ~VirtualDisplay()
    {
        (void)m_server.kill();
        (void)m_server.wait();
    }
    std::string const& name() const { return m_name; }
    bool listening() const { return m_name.size() > 1 && fs::exists("/tmp/.X11-unix/X" + m_name.substr(1)); }

private:
    platform::Process m_server;
    std::string m_name;
};

// Sets or clears an environment variable for one scope, and puts it back.
class ScopedVariable {
public:
    ScopedVariable(char const* name, std::optional<std::string> const& value)
        : m_name(name)
    {
        if (char const* old = std::getenv(name))
            m_old = old;
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    ~ScopedVariable() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }

private:
    char const* m_name;
    std::optional<std::string> m_old;
};

std::string read_text(fs::path const& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}

TEST(LauncherCommandLine, answers_help_the_version_and_mistakes_without_a_window_with_or_without_a_display)
{
    testing_support::TemporaryFolder folder;
    ScopedVariable data("XDG_DATA_HOME", (folder / "data").string());
    ScopedVariable config("XDG_CONFIG_HOME", (folder / "config").string());
    ScopedVariable wayland("WAYLAND_DISPLAY", std::nullopt);
    ScopedVariable settings("ELVARANE_LAUNCHER_SETTINGS", std::nullopt);

    auto usage = launcher::usage(true);
    auto commands = launcher::invoke_usage(launcher::launcher_commands());
    // The version the status reports, from the same executable.
    auto status = run_launcher({ "invoke", "launcher_status" });
    ASSERT_EQ(status.status, 0) << status.errors;
    auto version = nlohmann::json::parse(status.output)["launcher_version"].get<std::string>();
    EXPECT_EQ(version, "0.4.3-alpha");

    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string output;
        std::string errors;
    } const cases[] = {
        { { "--help" }, 0, usage, "" },
        { { "-h" }, 0, usage, "" },
        { { "--version" }, 0, "Elvarane Launcher " + version + "\n", "" },
        { { "--bogus" }, 2, "", "Unknown option \"--bogus\".\n" + usage },
        { { "stray" }, 2, "", "Unexpected argument \"stray\".\n" + usage },
        { { "-psn_0_1234567", "-NSDocumentRevisionsDebugMode", "YES", "--version" }, 0,
          "Elvarane Launcher " + version + "\n", "" },
        { { "-AppleLanguages", "(de)", "--bogus" }, 2, "", "Unknown option \"--bogus\".\n" + usage },
        { { "invoke" }, 2, "", commands },
        { { "invoke", "--help" }, 0, commands, "" },
        { { "invoke", "--bogus" }, 2, "", "Unknown option \"--bogus\".\n" + commands },
        { { "invoke", "patch_notes", "{}", "{}" }, 2, "", "Unexpected argument \"{}\".\n" + commands },
        { { "invoke", "launcher_status", "notjson" }, 1, "",
          "The arguments are not valid JSON: syntax error while parsing value - invalid literal; last read: 'no' at "
          "line 1 column 2.\n" },
        { { "invoke", "list_releases", "{\"root\": \"/r\",\n \"x\": }" }, 1, "",
          "The arguments are not valid JSON: syntax error while parsing value - unexpected '}'; expected '[', '{', or "
          "a literal at line 2 column 7.\n" },
        { { "invoke", "list_releases", "{\"root\": 1e999}" }, 1, "",
          "The arguments are not valid JSON: number overflow parsing '1e999' at line 1 column 14.\n" },
        { { "invoke", "patch_notes", "" }, 1, "",
          "The arguments are not valid JSON: syntax error while parsing value - unexpected end of input; expected "
          "'[', '{', or a literal at line 1 column 1.\n" },
    };

    // A Mac has no X server to start; everywhere else the packages bring Xvfb.
    bool xvfb = fs::exists(xvfb_program);
    std::optional<VirtualDisplay> display;
    std::vector<std::optional<std::string>> displays { std::nullopt };
    if (xvfb) {
        display.emplace();
        ASSERT_TRUE(display->listening()) << "Xvfb gave the display " << display->name();
        displays.push_back(display->name());
    }
    for (auto const& on : displays) {
        ScopedVariable variable("DISPLAY", on);
        for (auto const& c : cases) {
            SCOPED_TRACE((on ? "DISPLAY=" + *on : "no DISPLAY") + ": " + nlohmann::json(c.arguments).dump());
            auto run = run_launcher(c.arguments);
            ASSERT_TRUE(run.ended) << "the launcher went on running; it wrote " << run.output << run.errors;
            EXPECT_EQ(run.status, c.status);
            EXPECT_EQ(run.output, c.output);
            EXPECT_EQ(run.errors, c.errors);
        }
    }
    if (!xvfb)
        GTEST_SKIP() << "answered without a display; with one needs " << xvfb_program;
}

TEST(LauncherCommandLine, the_readme_shows_the_help_as_it_is)
{
    auto help = run_launcher({ "--help" });
    ASSERT_EQ(help.status, 0);
    std::string indented;
    std::istringstream lines(help.output);
    for (std::string line; std::getline(lines, line);)
        indented += "    " + line + "\n";
    EXPECT_NE(read_text(ELVARANE_README_PATH).find(indented), std::string::npos)
        << "README.md does not show the help as the launcher prints it:\n" << indented;
}

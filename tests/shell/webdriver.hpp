// WebKitWebDriver and sessions of the real launcher window through it, for the window tests.
// They run under xvfb-run and dbus-run-session.
#pragma once

#include <arpa/inet.h>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "support/temporary_folder.hpp"

namespace window_testing {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

inline std::string decode_base64(std::string const& text)
{
    std::string bytes(text.size() / 4 * 3, '\0');
    auto length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                  reinterpret_cast<unsigned char const*>(text.data()), static_cast<int>(text.size()));
    bytes.resize(static_cast<std::size_t>(std::max(length, 0)) - std::count(text.end() - 2, text.end(), '='));
    return bytes;
}

inline std::uint32_t big_endian(std::string const& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

inline int free_port()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// One WebKitWebDriver, and sessions of the launcher through it. In automation mode the launcher's
// webview writes the page's console messages to standard error, which the driver passes on;
// console() answers all of that standard error so far.
class Driver {
public:
    Driver()
        : m_port(free_port())
        , m_process(platform::Process::spawn({ .program = "/usr/bin/WebKitWebDriver",
                                               .arguments = { "--port=" + std::to_string(m_port) },
                                               .errors = platform::Stdio::pipe })
                        .value())
        , m_client("127.0.0.1", m_port)
    {
        m_reader = std::thread([this] {
            char buffer[4096];
            for (;;) {
                auto got = ::read(m_process.errors_fd(), buffer, sizeof buffer);
                if (got <= 0)
                    return;
                std::lock_guard lock(m_mutex);
                m_console.append(buffer, static_cast<std::size_t>(got));
            }
        });
        m_client.set_read_timeout(60, 0);
        for (int i = 0; i < 100 && !m_client.Get("/status"); ++i)
            std::this_thread::sleep_for(50ms);
    }
    ~Driver()
    {
        (void)m_process.kill();
        (void)m_process.wait();
        m_reader.join();
    }

    json request(std::string const& method, std::string const& path, json const& body = json::object())
    {
        auto response = method == "GET" ? m_client.Get(path.c_str())
            : method == "DELETE"        ? m_client.Delete(path.c_str())
                                        : m_client.Post(path.c_str(), body.dump(), "application/json");
        if (!response)
            throw std::runtime_error("WebDriver did not answer " + path);
        auto answer = json::parse(response->body);
        if (response->status != 200)
            throw std::runtime_error("WebDriver " + path + ": " + response->body);
        return answer["value"];
    }

    pid_t id() const { return m_process.id(); }

    std::string start_session()
    {
        json capabilities { { "capabilities",
                              { { "alwaysMatch",
                                  { { "webkitgtk:browserOptions", { { "binary", ELVARANE_LAUNCHER_PATH }, { "args", json::array({ "--automation" }) } } } } } } } };
        return request("POST", "/session", capabilities)["sessionId"];
    }

    std::string console()
    {
        std::lock_guard lock(m_mutex);
        return m_console;
    }

private:
    int m_port;
    platform::Process m_process;
    httplib::Client m_client;
    std::mutex m_mutex;
    std::string m_console;
    std::thread m_reader;
};

// A fixture that owns the launcher's per-user folders (below a temporary home) and, once start()
// ran, one window session.
struct WindowTest : ::testing::Test {
    testing_support::TemporaryFolder home;
    std::unique_ptr<Driver> driver;
    std::string session;

    void SetUp() override
    {
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    }
    void TearDown() override
    {
        if (!session.empty())
            driver->request("DELETE", "/session/" + session);
    }

    void start()
    {
        driver = std::make_unique<Driver>();
        session = driver->start_session();
    }
    void open_window(int width, int height)
    {
        start();
        resize(width, height);
    }
    void resize(int width, int height)
    {
        driver->request("POST", at("/window/rect"), { { "width", width }, { "height", height } });
    }
    std::string at(std::string const& path) const { return "/session/" + session + path; }
    // Runs `body` as an async script; it calls done(value) with something JSON can carry.
    json run(std::string const& body)
    {
        return driver->request("POST", at("/execute/async"),
                               { { "script", "const done = arguments[arguments.length - 1];" + body }, { "args", json::array() } });
    }

    json value(std::string const& expression) { return run("done(" + expression + ");"); }
    // Polls a condition of the page; the test fails when it does not come true in time.
    void wait_for(std::string const& condition, std::chrono::seconds limit = 30s)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (value("Boolean(" + condition + ")") != true) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "waiting for " << condition;
            std::this_thread::sleep_for(100ms);
        }
    }
    // The page is busy from the click that starts an operation until its end.
    void wait_until_idle(std::chrono::seconds limit = 30s)
    {
        wait_for("document.readyState === 'complete' && !document.body.hasAttribute('aria-busy')", limit);
    }

    std::string element(std::string const& css)
    {
        auto found = driver->request("POST", at("/element"), { { "using", "css selector" }, { "value", css } });
        return found.begin().value();
    }
    void click(std::string const& css) { driver->request("POST", at("/element/" + element(css) + "/click")); }
    void show_tab(std::string const& id)
    {
        click("#" + id);
        wait_for("document.getElementById('" + id + "').getAttribute('aria-selected') === 'true'");
    }
    void press(std::string const& css, std::string const& keys)
    {
        driver->request("POST", at("/element/" + element(css) + "/value"), { { "text", keys } });
    }

    // Takes a screenshot of the page; it must be a PNG of the page's own size.
    void screenshot(std::string const& name)
    {
        auto png = decode_base64(driver->request("GET", at("/screenshot")).get<std::string>());
        ASSERT_GT(png.size(), 24u);
        EXPECT_EQ(png.substr(1, 3), "PNG");
        auto size = value("[window.innerWidth * devicePixelRatio, window.innerHeight * devicePixelRatio]");
        EXPECT_EQ(big_endian(png, 16), size[0].get<std::uint32_t>()) << name;
        EXPECT_EQ(big_endian(png, 20), size[1].get<std::uint32_t>()) << name;
        if (char const* folder = std::getenv("ELVARANE_SCREENSHOTS")) {
            fs::create_directories(folder);
            std::ofstream(fs::path(folder) / (name + ".png"), std::ios::binary) << png;
        }
    }

    // What the page's console said at error level: script errors and refused resources.
    std::vector<std::string> console_errors()
    {
        std::vector<std::string> errors;
        std::istringstream lines(driver->console());
        for (std::string line; std::getline(lines, line);)
            if (auto at = line.find(" CONSOLE "); at != std::string::npos && line.find("ERROR", at) != std::string::npos)
                errors.push_back(line);
        return errors;
    }
};

}

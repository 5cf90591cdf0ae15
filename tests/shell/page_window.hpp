// The launcher window as the page tests see it: a WindowTest with the page's own helpers (scripts
// evaluated in the page, waiting on a condition, clicks and keys through WebDriver, screenshots and
// the console's errors). With ELVARANE_SCREENSHOTS naming a folder, screenshots are left there.
#pragma once

#include <fstream>
#include <sstream>

#include <openssl/evp.h>

#include "shell/webdriver.hpp"

namespace window_testing {

namespace page_window_detail {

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

}

struct PageWindow : WindowTest {
    void open_window(int width, int height)
    {
        start();
        resize(width, height);
    }
    void resize(int width, int height)
    {
        driver->request("POST", at("/window/rect"), { { "width", width }, { "height", height } });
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
    void wait_until_idle() { wait_for("document.readyState === 'complete' && !document.body.hasAttribute('aria-busy')"); }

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
        // The window shows a change only once it has painted it: let two frames pass first.
        run("requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
        auto png = page_window_detail::decode_base64(driver->request("GET", at("/screenshot")).get<std::string>());
        ASSERT_GT(png.size(), 24u);
        EXPECT_EQ(png.substr(1, 3), "PNG");
        auto size = value("[window.innerWidth * devicePixelRatio, window.innerHeight * devicePixelRatio]");
        EXPECT_EQ(page_window_detail::big_endian(png, 16), size[0].get<std::uint32_t>()) << name;
        EXPECT_EQ(page_window_detail::big_endian(png, 20), size[1].get<std::uint32_t>()) << name;
        if (char const* folder = std::getenv("ELVARANE_SCREENSHOTS")) {
            std::filesystem::create_directories(folder);
            std::ofstream(std::filesystem::path(folder) / (name + ".png"), std::ios::binary) << png;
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

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/path.hpp"
#include "startup/login.hpp"
#include "support/temporary_folder.hpp"

using namespace startup;
using testing_support::read_file;
using testing_support::TemporaryFolder;
using testing_support::write_file;
namespace fs = std::filesystem;

namespace {

constexpr char identifier[] = "com.elvarane.launcher";

std::string plist(std::string const& escaped_bundle)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict><key>Label</key><string>com.elvarane.launcher</string>"
           "<key>ProgramArguments</key><array><string>/usr/bin/open</string><string>-a</string><string>"
        + escaped_bundle + "</string></array><key>RunAtLoad</key><true/></dict></plist>\n";
}

}

TEST(LaunchAgent, opens_the_bundle_the_launcher_runs_from)
{
    struct Case {
        char const* executable;
        char const* content; // nullptr: the error below
        char const* error;
    } const cases[] = {
        { "/Applications/Elvarane Launcher.app/Contents/MacOS/elvarane-launcher", "/Applications/Elvarane Launcher.app", nullptr },
        { "/Users/kim/Downloads/Elvarane Launcher.app/Contents/MacOS/elvarane-launcher",
          "/Users/kim/Downloads/Elvarane Launcher.app", nullptr },
        { "/Users/kim/A&B <games>/L.app/Contents/MacOS/l", "/Users/kim/A&amp;B &lt;games&gt;/L.app", nullptr },
        { "/Users/kim/\"q\"/L.app/Contents/MacOS/l", "/Users/kim/\"q\"/L.app", nullptr },
        { "/private/var/folders/x/AppTranslocation/1234/d/Elvarane Launcher.app/Contents/MacOS/elvarane-launcher",
          nullptr, "Move the launcher to Applications first." },
        { "/usr/local/bin/elvarane-launcher", nullptr, "Install the launcher app first." },
        { "/Applications/Elvarane Launcher.APP/Contents/MacOS/elvarane-launcher", nullptr, "Install the launcher app first." },
        { "/Contents/MacOS/l", nullptr, "Install the launcher app first." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.executable);
        auto agent = launch_agent(fs::path("/Users/kim"), fs::path(c.executable), identifier);
        EXPECT_EQ(agent.path().value(), "/Users/kim/Library/LaunchAgents/com.elvarane.launcher.plist");
        auto content = agent.content();
        if (c.content)
            EXPECT_EQ(content.value(), plist(c.content));
        else
            EXPECT_EQ(content.error(), c.error);
    }
}

TEST(LaunchAgent, is_on_only_while_the_file_matches_the_current_location)
{
    TemporaryFolder home;
    auto here = launch_agent(home.path(), fs::path("/Applications/A&B.app/Contents/MacOS/l"), identifier);
    auto moved = launch_agent(home.path(), fs::path("/Users/kim/A&B.app/Contents/MacOS/l"), identifier);
    EXPECT_FALSE(enabled(here).value());
    EXPECT_FALSE(set_launch_at_startup(here, false).value()); // already off: fine

    EXPECT_TRUE(set_launch_at_startup(here, true).value());
    auto file = home / "Library/LaunchAgents/com.elvarane.launcher.plist";
    EXPECT_EQ(read_file(file), plist("/Applications/A&amp;B.app"));
    EXPECT_TRUE(enabled(here).value());
    EXPECT_FALSE(enabled(moved).value()); // the user moved the app
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), {}), 1);

    EXPECT_FALSE(set_launch_at_startup(here, false).value());
    EXPECT_FALSE(fs::exists(file));
}

TEST(LaunchAgent, failures_are_worded_as_a_change_that_did_not_happen)
{
    TemporaryFolder home;
    auto no_home = launch_agent(tl::make_unexpected(std::make_error_code(std::errc::no_such_file_or_directory)),
                                fs::path("/Applications/L.app/Contents/MacOS/l"), identifier);
    EXPECT_FALSE(enabled(no_home));
    EXPECT_EQ(set_launch_at_startup(no_home, true).error(), "Could not change launch at sign-in. unknown path");

    auto not_an_app = launch_agent(home.path(), fs::path("/usr/bin/l"), identifier);
    EXPECT_EQ(set_launch_at_startup(not_an_app, true).error(),
              "Could not change launch at sign-in. Install the launcher app first.");
    EXPECT_FALSE(fs::exists(home / "Library/LaunchAgents/com.elvarane.launcher.plist"));

    // A file already there stays untouched when the change fails.
    write_file(home / "Library/LaunchAgents/com.elvarane.launcher.plist", "older agent");
    EXPECT_FALSE(set_launch_at_startup(not_an_app, true));
    EXPECT_EQ(read_file(home / "Library/LaunchAgents/com.elvarane.launcher.plist"), "older agent");
    EXPECT_FALSE(enabled(not_an_app).value());
}

TEST(AutostartEntry, quotes_the_executable_for_the_desktop_entry_format)
{
    EXPECT_EQ(desktop_entry("Elvarane Launcher", "/opt/elvarane/elvarane-launcher").value(),
              "[Desktop Entry]\nType=Application\nName=Elvarane Launcher\nExec=\"/opt/elvarane/elvarane-launcher\"\n"
              "X-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(desktop_entry("L", "/o p/$x`y\"z\\w%/l").value(),
              "[Desktop Entry]\nType=Application\nName=L\nExec=\"/o p/\\\\$x\\\\`y\\\\\"z\\\\\\\\w%%/l\"\n"
              "X-GNOME-Autostart-enabled=true\n");

    TemporaryFolder config;
    auto entry = autostart_entry(config.path(), fs::path("/opt/l"), identifier, "Elvarane Launcher");
    EXPECT_TRUE(set_launch_at_startup(entry, true).value());
    EXPECT_TRUE(enabled(entry).value());
    EXPECT_TRUE(fs::exists(config / "autostart/com.elvarane.launcher.desktop"));
}

TEST(AutostartEntry, refuses_a_path_the_entry_cannot_carry_and_never_reads_such_an_entry_as_on)
{
    for (std::string executable : { "/home/kim/two\nlines/l", "/home/kim/a\rb/l", "/home/kim/tab\there/l",
                                    "/home/kim/caf\xe9/l", "/home/kim/half\xe2\x82/l" }) {
        SCOPED_TRACE(executable);
        TemporaryFolder config;
        auto entry = autostart_entry(config.path(), fs::path(executable), identifier, "Elvarane Launcher");
        EXPECT_EQ(set_launch_at_startup(entry, true).error(),
                  "Could not change launch at sign-in. Move the launcher to a folder whose path holds no line breaks "
                  "or invalid characters.");
        auto file = config / "autostart/com.elvarane.launcher.desktop";
        EXPECT_FALSE(fs::exists(file));
        // An entry written for that path by an earlier launcher never starts it: it reads as off.
        write_file(file, "[Desktop Entry]\nType=Application\nName=Elvarane Launcher\nExec=\"" + base::display(executable)
                             + "\"\nX-GNOME-Autostart-enabled=true\n");
        EXPECT_FALSE(enabled(entry).value());
    }
    auto accented = desktop_entry("L", "/home/kim/café/l");
    EXPECT_EQ(accented.value(), "[Desktop Entry]\nType=Application\nName=L\nExec=\"/home/kim/café/l\"\nX-GNOME-Autostart-enabled=true\n");
}

#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "support/demo.hpp"
#include "support/session.hpp"
#include "support/temporary_folder.hpp"

namespace {

// Runs the real launcher executable's headless front end.
testing_support::ProgramRun invoke(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "invoke");
    return testing_support::run_program(ELVARANE_LAUNCHER_PATH, std::move(arguments));
}

}

TEST(Invoke, prints_the_result_as_json_on_standard_output)
{
    auto run = invoke({ "patch_notes" });
    ASSERT_EQ(run.status, 0);
    auto notes = nlohmann::json::parse(run.output);
    ASSERT_EQ(notes.size(), 20u);
    EXPECT_EQ(notes[0]["version"], "0.8.0-alpha");
    EXPECT_EQ(notes[19]["version"], "0.1.0-alpha");
}

TEST(Invoke, fails_with_status_one_for_unknown_commands_and_bad_arguments)
{
    auto unknown = invoke({ "nope" });
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.output, "");
    EXPECT_EQ(unknown.errors, "Command nope not found\n");
    auto garbled = invoke({ "patch_notes", "{not json" });
    EXPECT_EQ(garbled.status, 1);
    EXPECT_EQ(garbled.errors, "The arguments are not valid JSON: syntax error while parsing object key - invalid "
                              "literal; last read: '{no'; expected string literal at line 1 column 3.\n");
}

TEST(Invoke, choose_folder_answers_the_picked_path_for_display_or_null_when_cancelled)
{
    ::setenv("ELVARANE_TEST_PICKER", "cancel", 1);
    EXPECT_EQ(invoke({ "choose_folder", R"({"title": "Choose the install location"})" }).output, "null\n");
    ::setenv("ELVARANE_TEST_PICKER", "/Users/kim/Games \xFF", 1);
    EXPECT_EQ(invoke({ "choose_folder", R"({"title": "t", "catalog": true})" }).output, "\"/Users/kim/Games \xEF\xBF\xBD\"\n");
    EXPECT_EQ(invoke({ "choose_folder", "{}" }).errors, "command choose_folder missing required key title\n");
    ::unsetenv("ELVARANE_TEST_PICKER");
    auto headless = invoke({ "choose_folder", R"({"title": "t"})" });
    EXPECT_EQ(headless.status, 1);
    EXPECT_EQ(headless.errors, "Dialogs need the launcher window.\n");
}

TEST(Invoke, error_texts_are_utf8_and_a_session_goes_on_after_one)
{
    testing_support::TemporaryFolder folder;
    struct Case {
        char const* why;
        std::string version;
    } const cases[] = {
        { "a byte that is never UTF-8", "1.0.0-\xFF" },
        { "a character cut in half", "1.0.0-\xC3" },
    };
    testing_support::LauncherSession session(folder / "data");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        testing_support::write_file(folder / "catalog.json", R"({"schema": 1, "releases": [{"version": ")" + c.version + "\"}]}");
        auto reply = session.call("list_downloads", { { "catalog", (folder / "catalog.json").string() } });
        EXPECT_EQ(reply["ok"], false);
        auto error = reply["error"].get<std::string>();
        EXPECT_TRUE(error.starts_with("Invalid release catalog.")) << error;
        EXPECT_NE(error.find("\xEF\xBF\xBD"), std::string::npos) << error;
    }
    EXPECT_EQ(session.call("patch_notes")["ok"], true);

    // A command name from the command line is shown the same way.
    auto unknown = invoke({ "\xFF" });
    EXPECT_EQ(unknown.errors, "Command \xEF\xBF\xBD not found\n");
}

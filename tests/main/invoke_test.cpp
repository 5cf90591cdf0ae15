#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "platform/process.hpp"

namespace {

struct Run {
    int status;
    std::string output;
    std::string errors;
};

// Runs the real launcher executable's headless front end. Outputs here are small, so reading
// one pipe after the other cannot fill the second.
Run invoke(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "invoke");
    auto process = platform::Process::spawn({ .program = ELVARANE_LAUNCHER_PATH,
                                              .arguments = std::move(arguments),
                                              .output = platform::Stdio::pipe,
                                              .errors = platform::Stdio::pipe })
                       .value();
    auto output = process.read_output().value();
    auto errors = process.read_errors().value();
    return { process.wait().value().code(), output, errors };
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
    EXPECT_TRUE(garbled.errors.starts_with("The arguments are not valid JSON. ")) << garbled.errors;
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

#include <gtest/gtest.h>

#include "support/demo.hpp"
#include "support/temporary_folder.hpp"

using testing_support::TemporaryFolder;

namespace {

testing_support::ProgramRun publish(std::vector<std::string> arguments)
{
    return testing_support::run_program(ELVARANE_PUBLISH_PATH, std::move(arguments));
}

}

TEST(SignCatalog, refuses_a_catalog_that_is_not_utf8_and_signs_one_that_is)
{
    TemporaryFolder folder;
    ASSERT_EQ(publish({ "keygen", "--secret", (folder / "key").string() }).status, 0);
    testing_support::write_file(folder / "bad.json", "{\"schema\": 1, \"releases\": [{\"version\": \"1.0.0-\xC3\"}]}");
    auto refused = publish({ "sign-catalog", (folder / "bad.json").string(), "--key", (folder / "key").string() });
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "");
    EXPECT_NE(refused.errors.find("is not UTF-8 text"), std::string::npos) << refused.errors;

    testing_support::write_file(folder / "good.json", "{\"schema\": 1, \"releases\": []}");
    auto signed_catalog = publish({ "sign-catalog", (folder / "good.json").string(), "--key", (folder / "key").string() });
    EXPECT_EQ(signed_catalog.status, 0) << signed_catalog.errors;
    EXPECT_TRUE(signed_catalog.output.starts_with("{\"payload\":")) << signed_catalog.output;
}

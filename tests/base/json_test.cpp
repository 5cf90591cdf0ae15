#include <gtest/gtest.h>

#include <array>

#include "base/json.hpp"

using base::json::Document;
using base::json::Fields;

namespace {

constexpr std::array<std::string_view, 3> release_keys { "version", "full", "delta" };

std::string first_error(std::string_view text, bool array_form = true)
{
    auto document = Document::parse(text);
    if (!document)
        return document.error();
    auto fields = Fields::read(document->root(), release_keys, "struct Release", array_form);
    if (!fields)
        return fields.error();
    auto version = fields->required("version");
    if (!version)
        return version.error();
    auto text_value = version->string();
    if (!text_value)
        return text_value.error();
    auto full = fields->required("full");
    if (!full)
        return full.error();
    auto size = full->u64();
    return size ? "" : size.error();
}

}

TEST(JsonReader, describes_each_fault_with_its_line_and_column)
{
    struct Case {
        std::string_view why;
        std::string_view text;
        std::string_view error;
    } const cases[] = {
        { "missing field at the end of its object", "{\n  \"version\": \"1.0.0\"\n}", "missing field `full` at line 3 column 1" },
        { "repeated key at the second key", "{\"version\": \"1\",\n \"version\": \"2\", \"full\": 1}",
          "duplicate field `version` at line 2 column 10" },
        { "wrong type at the end of the value", "{\"version\": 7, \"full\": 1}",
          "invalid type: integer `7`, expected a string at line 1 column 13" },
        { "negative size", "{\"version\": \"1\", \"full\": -5}",
          "invalid type: integer `-5`, expected u64 at line 1 column 27" },
        { "null for a required value", "{\"version\": null, \"full\": 1}",
          "invalid type: null, expected a string at line 1 column 16" },
        { "not an object", "\"text\"", "invalid type: string \"text\", expected struct Release at line 1 column 6" },
        { "trailing content", "{\"version\": \"1\", \"full\": 1} x", "at line 1 column 29" },
        { "syntax error", "{\"version\": tru}", "invalid literal" },
        { "array form, too short", "[\"1.0.0\"]", "invalid length 1, missing field `full` at line 1 column 9" },
        { "array form, too long", "[\"1.0.0\", 1, null, 4]", "invalid length 4, expected struct Release with 3 elements" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        auto error = first_error(c.text);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // Whole: the parser library's exception id is no part of a fault.
    EXPECT_EQ(first_error("{\"version\": \"1\", \"full\": 1e999}"), "number overflow parsing '1e999' at line 1 column 30");
}

TEST(JsonReader, reads_objects_written_as_arrays_only_where_allowed)
{
    EXPECT_EQ(first_error("[\"1.0.0\", 5]"), "");
    EXPECT_EQ(first_error("  {\"full\": 5, \"version\": \"1.0.0\", \"other\": [1, {\"x\": 2}]}\n\t "), "");
    EXPECT_NE(first_error("[\"1.0.0\", 5]", false).find("invalid type: sequence, expected struct Release"),
              std::string::npos);
}

TEST(JsonReader, keeps_repeated_keys_for_lenient_decoders)
{
    auto document = Document::parse("{\"a\": 1, \"a\": 2}").value();
    auto fields = Fields::read(document.root(), release_keys, "struct X", false, true).value();
    EXPECT_TRUE(fields.has_repeats());
    EXPECT_EQ(fields.find("a")->u64().value(), 1u);
}

TEST(JsonReader, refuses_invalid_utf8_and_large_numbers)
{
    EXPECT_FALSE(Document::parse("\"\xFF\""));
    auto document = Document::parse("[18446744073709551615, 4294967296]").value();
    auto items = document.root().array().value();
    EXPECT_EQ(items[0].u64().value(), 18446744073709551615u);
    EXPECT_NE(items[1].u32().error().find("expected u32"), std::string::npos);
}

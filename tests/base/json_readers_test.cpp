#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/json_tree.hpp"
#include "install/state.hpp"
#include "support/json_trees.hpp"

using base::json::Document;

namespace {

// Who accepts a document: `parse` is sound only if the fast reader never accepts what the
// thorough one refuses, and both build the same tree from what they both accept. A few forms
// are left to the thorough reader on purpose.
enum class Accepted { by_both, by_neither, by_thorough_only };

struct Case {
    std::string why;
    std::string text;
    Accepted accepted;
};

std::string arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string objects(std::size_t depth)
{
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += "{\"k\": ";
    return text + "0" + std::string(depth, '}');
}

std::string state_record()
{
    install::Installed build;
    build.source = "/Users/pat/Downloads/Elvarane-1.2.0";
    build.parent = "/Users/pat/Games";
    build.build = "/Users/pat/Games/Elvarane/build-x1Y2z3";
    build.version = base::Version::parse("1.2.0-beta.1+build.5").value();
    build.download_id = "0123abcd";
    build.files = { { "Elvarane.app/Contents/Info.plist", 1234, std::string(64, 'a') },
                    { "Elvarane.app/Contents/Resources/données \"quoted\"\\back\tslash", 0, std::string(64, 'f') } };
    install::Library library;
    library.versions = { build, build };
    library.current = build;
    library.play_target = build.build;
    return install::encode(library).value();
}

std::vector<Case> const cases = {
    // Strings, escapes and UTF-8
    { "every short escape", R"(["\" \\ \/ \b \f \n \r \t"])", Accepted::by_both },
    { "unicode escapes in both cases, NUL included", R"("\u0041\u00e9\u00E9\u4e2d\u0000x")", Accepted::by_both },
    { "an escaped surrogate pair", R"("a\ud83d\ude00b\uDBFF\uDFFF")", Accepted::by_both },
    { "a lone high surrogate", R"("\ud83d")", Accepted::by_neither },
    { "a high surrogate before a plain character", R"("\ud83dx")", Accepted::by_neither },
    { "a high surrogate before another high one", R"("\ud83d\ud83d")", Accepted::by_neither },
    { "a high surrogate before a non-surrogate escape", R"("\ud83d\u0041")", Accepted::by_neither },
    { "a lone low surrogate", R"("\ude00")", Accepted::by_neither },
    { "a short unicode escape", R"("\u12")", Accepted::by_neither },
    { "a unicode escape with a non-hex digit", R"("\u12g4")", Accepted::by_neither },
    { "an unknown escape", R"("\x41")", Accepted::by_neither },
    { "a backslash at the end", "\"\\", Accepted::by_neither },
    { "raw UTF-8 at each length and boundary",
      "\"\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF \x7F\"",
      Accepted::by_both },
    { "a byte that never starts UTF-8", "\"\xFF\"", Accepted::by_neither },
    { "a continuation byte alone", "\"\x80\"", Accepted::by_neither },
    { "an overlong two-byte form", "\"\xC0\xAF\"", Accepted::by_neither },
    { "an overlong two-byte form of C1", "\"\xC1\xBF\"", Accepted::by_neither },
    { "an overlong three-byte form", "\"\xE0\x80\xAF\"", Accepted::by_neither },
    { "an overlong four-byte form", "\"\xF0\x80\x80\xAF\"", Accepted::by_neither },
    { "an encoded surrogate", "\"\xED\xA0\x80\"", Accepted::by_neither },
    { "past U+10FFFF", "\"\xF4\x90\x80\x80\"", Accepted::by_neither },
    { "a lead byte past F4", "\"\xF5\x80\x80\x80\"", Accepted::by_neither },
    { "a sequence cut by the quote", "\"\xE4\xB8\"", Accepted::by_neither },
    { "a sequence cut by the end", "\"\xC3", Accepted::by_neither },
    { "a raw control character", "\"a\x01\"", Accepted::by_neither },
    { "a raw tab", "\"a\tb\"", Accepted::by_neither },
    { "a raw newline", "\"a\nb\"", Accepted::by_neither },
    { "an unterminated string", "\"abc", Accepted::by_neither },
    { "a NUL byte in a string", std::string("\"a\0b\"", 5), Accepted::by_neither },
    { "brackets inside strings", R"(["[{", "}]", {"]": "{"}])", Accepted::by_both },
    // Numbers
    { "zero and minus zero", "[0, -0, 0.0, -0.0, -0e5, 0E-0]", Accepted::by_both },
    { "a leading zero", "01", Accepted::by_neither },
    { "a leading zero after a minus", "-01", Accepted::by_neither },
    { "a leading zero in an array", "[00]", Accepted::by_neither },
    { "the edges of 64 bits",
      "[18446744073709551615, 18446744073709551616, -9223372036854775808, -9223372036854775809, 9223372036854775808]",
      Accepted::by_both },
    { "integers far past 64 bits", "[123456789012345678901234567890, -98765432109876543210987654321]",
      Accepted::by_both },
    { "exponent forms", "[1E5, 1e+5, 1e-5, 2.5E-3, 1.5e+300, 12e0, 1E00001]", Accepted::by_both },
    { "decimals that round", "[0.1, 0.30000000000000004, 3.141592653589793238462643383279, 1.7976931348623157e308]",
      Accepted::by_both },
    { "the smallest normal and subnormal doubles", "[2.2250738585072014e-308, 4.9e-324, 2.4703282292062328e-324]",
      Accepted::by_both },
    { "many digits around an exponent", "[123456789012345678901234567890e-10, 0.000000000000000000000000001e27]",
      Accepted::by_both },
    { "a double that overflows", "1e400", Accepted::by_neither },
    { "a negative double that overflows", "[-1e400]", Accepted::by_neither },
    { "the first decimal that rounds to infinity", "1.7976931348623159e308", Accepted::by_neither },
    { "a huge exponent", "1e99999999999999999999", Accepted::by_neither },
    { "a huge exponent on zero", "[0e99999999999999999999]", Accepted::by_both },
    { "a double that underflows to zero", "[1e-400]", Accepted::by_thorough_only },
    { "a missing exponent", "1e", Accepted::by_neither },
    { "a missing exponent after its sign", "1e+", Accepted::by_neither },
    { "a missing fraction", "1.", Accepted::by_neither },
    { "a fraction without an integer", ".5", Accepted::by_neither },
    { "a plus sign", "+1", Accepted::by_neither },
    { "a fraction point before the exponent", "1.e5", Accepted::by_neither },
    { "a minus alone", "[-]", Accepted::by_neither },
    { "two minus signs", "--1", Accepted::by_neither },
    { "hexadecimal", "0x10", Accepted::by_neither },
    { "words for numbers", "[NaN, Infinity]", Accepted::by_neither },
    { "a number followed by a sign", "[1-2]", Accepted::by_neither },
    // Literals
    { "the three literals", "[true, false, null]", Accepted::by_both },
    { "a cut literal", "tru", Accepted::by_neither },
    { "a cut literal at the end of an array", "[nul]", Accepted::by_neither },
    { "a literal with more letters", "truex", Accepted::by_neither },
    { "a capital literal", "True", Accepted::by_neither },
    // Whitespace, separators and what follows the value
    { "all four whitespace characters everywhere", " \t\r\n{ \"a\" \n:\t[ 1 ,\r\n2 ] , \"b\" : { } }\n\t ",
      Accepted::by_both },
    { "values on several lines", "{\n  \"a\": \"x\",\n  \"b\": [\n    1,\n    2.5\n  ]\n}\n", Accepted::by_both },
    { "a form feed is no whitespace", "\f1", Accepted::by_neither },
    { "a vertical tab is no whitespace", "[1,\v2]", Accepted::by_neither },
    { "a no-break space is no whitespace", "\xC2\xA0" "1", Accepted::by_neither },
    { "nothing", "", Accepted::by_neither },
    { "only whitespace", " \n ", Accepted::by_neither },
    { "a second value", "1 2", Accepted::by_neither },
    { "a second object", "{}{}", Accepted::by_neither },
    { "text after the value", "[] x", Accepted::by_neither },
    // nlohmann's lexer takes a NUL byte for the end of the input; the readers refuse one all the same.
    { "a NUL byte and text after the value", std::string("[1]\0 x", 6), Accepted::by_neither },
    { "a NUL byte and text after an object", std::string("{\"a\":1}\0xyz", 11), Accepted::by_neither },
    { "a NUL byte after a number", std::string("123\0", 4), Accepted::by_neither },
    { "a NUL byte and a bracket after an array", std::string("[1]\0]", 5), Accepted::by_neither },
    { "a NUL byte after whitespace after the value", std::string("{} \n\0", 5), Accepted::by_neither },
    { "a NUL byte where a value should be", std::string("[1,\0]", 5), Accepted::by_neither },
    { "a trailing comma in an array", "[1,]", Accepted::by_neither },
    { "a trailing comma in an object", R"({"a": 1,})", Accepted::by_neither },
    { "a comma after the value", "1,", Accepted::by_neither },
    { "a missing comma", "[1 2]", Accepted::by_neither },
    { "a missing colon", R"({"a" 1})", Accepted::by_neither },
    { "a key that is no string", "{1: 2}", Accepted::by_neither },
    { "a key without a value", R"({"a":})", Accepted::by_neither },
    { "the wrong closing bracket", R"({"a": [1}])", Accepted::by_neither },
    { "an unclosed object", R"({"a": 1)", Accepted::by_neither },
    { "a closing bracket alone", "]", Accepted::by_neither },
    { "a comment", "[1 /* two */]", Accepted::by_neither },
    { "empty containers", "[[], {}, [{}], {\"a\": []}]", Accepted::by_both },
    // Byte order marks
    { "a byte order mark", "\xEF\xBB\xBF{\"a\": [1, \"b\"]}", Accepted::by_both },
    { "a cut byte order mark", "\xEF\xBB{}", Accepted::by_neither },
    { "a byte order mark after whitespace", " \xEF\xBB\xBF{}", Accepted::by_neither },
    { "two byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBF{}", Accepted::by_neither },
    // Keys and nesting
    { "repeated keys in document order", R"({"b": 1, "a": 2, "b": [3], "": 4, "a": null})", Accepted::by_both },
    { "escaped and raw Unicode keys", "{\"\\u00e9\": 1, \"\xC3\xA9\": 2, \"a\\nb\": 3}", Accepted::by_both },
    { "arrays at the nesting limit", arrays(base::json::nesting_limit), Accepted::by_both },
    { "arrays past the nesting limit", arrays(base::json::nesting_limit + 1), Accepted::by_neither },
    { "objects at the nesting limit", objects(base::json::nesting_limit), Accepted::by_both },
    { "objects past the nesting limit", objects(base::json::nesting_limit + 1), Accepted::by_neither },
    { "unclosed arrays far past the limit", std::string(10'000, '['), Accepted::by_neither },
    { "a state record", state_record(), Accepted::by_both },
};

}

TEST(JsonReaders, fast_reader_accepts_only_what_the_thorough_one_does_and_builds_the_same_tree)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        auto fast = Document::parse_fast(c.text);
        auto thorough = Document::parse_thorough(c.text);
        EXPECT_EQ(fast.has_value(), c.accepted == Accepted::by_both);
        EXPECT_EQ(thorough.has_value(), c.accepted != Accepted::by_neither) << thorough.error();
        if (fast && thorough) {
            auto difference = testing_support::tree_difference(fast->root().node(), thorough->root().node());
            EXPECT_FALSE(difference) << *difference;
        }
        auto parsed = Document::parse(c.text);
        ASSERT_EQ(parsed.has_value(), thorough.has_value());
        if (!parsed) {
            EXPECT_EQ(parsed.error(), thorough.error());
        }
    }
}

TEST(JsonReaders, refuse_a_nul_byte_after_the_value_in_the_words_any_other_trailing_control_byte_gets)
{
    struct Case {
        std::string text;
        std::string words;
        std::string where;
    } const cases[] = {
        { std::string("{\"a\":1}\0xyz", 11),
          "syntax error while parsing value - invalid literal; last read: '1}<U+0000>'; expected end of input",
          " at line 1 column 8" },
        { std::string("123\0", 4),
          "syntax error while parsing value - invalid literal; last read: '123<U+0000>'; expected end of input",
          " at line 1 column 4" },
        { std::string("[1]\n \0]", 7),
          "syntax error while parsing value - invalid literal; last read: '1]<U+000A> <U+0000>'; expected end of input",
          " at line 2 column 2" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.words);
        auto parsed = Document::parse(c.text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), c.words + c.where);
        auto other = c.text;
        other[other.find('\0')] = '\x02';
        auto other_words = c.words;
        other_words.replace(other_words.find("<U+0000>"), 8, "<U+0002>");
        EXPECT_EQ(Document::parse(other).error(), other_words + c.where);
        // The small documents read into nlohmann's own tree keep the parser's whole message.
        auto tree = base::json::parse_tree(c.text);
        ASSERT_FALSE(tree);
        EXPECT_TRUE(tree.error().ends_with(c.words)) << tree.error();
    }
}

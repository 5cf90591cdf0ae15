#include <gtest/gtest.h>

#include <regex>

#include "main/patch_notes.hpp"

using namespace launcher;

TEST(PatchNotes, lists_the_twenty_built_in_notes_newest_first)
{
    auto notes = patch_notes();
    ASSERT_EQ(notes.size(), 20u);
    EXPECT_EQ(notes.front().version.text(), "0.8.0-alpha");
    EXPECT_EQ(notes.back().version.text(), "0.1.0-alpha");
    for (std::size_t i = 0; i + 1 < notes.size(); ++i)
        EXPECT_GT(notes[i].version, notes[i + 1].version);
    EXPECT_EQ(to_json(patch_notes()), to_json(notes));
}

TEST(PatchNotes, every_note_keeps_the_form_the_page_reads)
{
    std::size_t crlf = 0;
    for (auto const& note : patch_notes()) {
        auto version = note.version.text();
        SCOPED_TRACE(version);
        std::string text(note.text);
        if (text.find("\r\n") != std::string::npos) {
            ++crlf;
            // A note uses one kind of line end throughout.
            EXPECT_EQ(std::regex_search(text, std::regex("[^\r]\n")), false);
            text = std::regex_replace(text, std::regex("\r\n"), "\n");
        }
        auto first_line = text.substr(0, text.find('\n'));
        if (version == "0.1.0-alpha") {
            EXPECT_EQ(text, "# \xF0\x9F\x93\xA2 0.1.0-alpha \xE2\x80\x94 Initial release of game");
            continue;
        }
        auto emoji = version == "0.6.0-alpha" ? "\xF0\x9F\x8C\x8D" : "\xF0\x9F\x93\xA2";
        EXPECT_TRUE(first_line.starts_with(std::string("# ") + emoji + " Update " + version + " \xE2\x80\x94 "))
            << first_line;
        EXPECT_TRUE(std::regex_search(text, std::regex("\n\\*\\*Release Date:\\*\\* [1-9][0-9]?/[1-9][0-9]?/20[0-9][0-9]\n")));
        EXPECT_NE(text.find("\n**Version:** " + version + "\n"), std::string::npos);
        EXPECT_NE(text.find("\n**Development Stage:** Alpha\n"), std::string::npos);
        EXPECT_NE(text.find("\n## "), std::string::npos);
        EXPECT_NE(text.find("\n- "), std::string::npos);
    }
    EXPECT_EQ(crlf, 5u);
}

TEST(PatchNotes, skips_malformed_versions_and_keeps_table_order_for_equal_ones)
{
    NoteRow const table[] = {
        { "0.1.0", "a" }, { "1.0", "malformed" }, { "0.2.0", "b" }, { "0.1.0", "c" }, { "v0.3.0", "malformed" },
    };
    auto notes = patch_notes(table);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].text, "b");
    EXPECT_EQ(notes[1].text, "a");
    EXPECT_EQ(notes[2].text, "c");
    EXPECT_TRUE(patch_notes(std::span<NoteRow const> {}).empty());
}

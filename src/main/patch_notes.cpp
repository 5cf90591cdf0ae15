#include "main/patch_notes.hpp"

#include <algorithm>

#include "base/embedded.hpp"

namespace notes {
std::span<base::EmbeddedFile const> embedded_files();
}

namespace launcher {

std::vector<PatchNote> patch_notes(std::span<NoteRow const> table)
{
    std::vector<PatchNote> notes;
    notes.reserve(table.size());
    for (auto const& row : table)
        if (auto version = base::Version::parse(row.version))
            notes.push_back({ std::move(*version), row.text });
    std::stable_sort(notes.begin(), notes.end(),
                     [](PatchNote const& a, PatchNote const& b) { return a.version > b.version; });
    return notes;
}

std::vector<PatchNote> patch_notes()
{
    // The notes are kept one file per version, named "<version>.md".
    static std::vector<NoteRow> const table = [] {
        std::vector<NoteRow> rows;
        for (auto const& file : notes::embedded_files()) {
            auto name = file.name;
            if (name.ends_with(".md"))
                name.remove_suffix(3);
            rows.push_back({ name, file.bytes });
        }
        return rows;
    }();
    return patch_notes(table);
}

Json to_json(std::vector<PatchNote> const& notes)
{
    auto list = Json::array();
    for (auto const& note : notes) {
        Json item = Json::object();
        item["version"] = note.version.text();
        item["text"] = note.text;
        list.push_back(std::move(item));
    }
    return list;
}

}

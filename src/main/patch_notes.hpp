// The game's release notes, compiled into the launcher so the Patch Notes page works offline.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "base/semver.hpp"
#include "main/arguments.hpp"

namespace launcher {

struct NoteRow {
    std::string_view version;
    std::string_view text;
};

struct PatchNote {
    base::Version version;
    std::string_view text;
};

// Highest version first; rows whose version does not parse are left out, equal versions keep
// their table order.
std::vector<PatchNote> patch_notes(std::span<NoteRow const> table);
// The built-in notes.
std::vector<PatchNote> patch_notes();

Json to_json(std::vector<PatchNote> const& notes);

}

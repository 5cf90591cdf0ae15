#include "main/commands.hpp"

#include "main/patch_notes.hpp"

namespace launcher {

std::vector<CommandSpec> launcher_commands()
{
    return {
        { "patch_notes", RunsOn::dispatcher,
          [](Context&, Arguments const&) -> base::Result<Json> { return to_json(patch_notes()); } },
    };
}

}

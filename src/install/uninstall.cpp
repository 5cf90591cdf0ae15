#include "base/path.hpp"
#include "install/leftovers.hpp"
#include "install/manage.hpp"
#include "install/quarantine.hpp"
#include "install/root.hpp"
#include "install/verify.hpp"
#include "platform/changes.hpp"

namespace install {

using base::fail;

Result<void> uninstall(fs::path const& state_path, fs::path const& build)
{
    auto library = TRY(load(state_path));
    clear_leftovers(library, state_path);
    auto same = [&](Installed const& e) { return base::same_path(e.build, build); };
    auto entry = std::find_if(library.versions.begin(), library.versions.end(), same);
    if (entry == library.versions.end())
        return fail(messages::not_registered);
    auto const removed = *entry;
    auto quarantine = TRY(quarantine_build(removed, removed.parent / root_name));

    if (!library.preferred_parent)
        library.preferred_parent = removed.parent;
    std::erase_if(library.versions, same);
    if (library.play_target && base::same_path(*library.play_target, removed.build))
        library.play_target.reset();
    if (library.current && base::same_path(library.current->build, removed.build)) {
        library.current.reset();
        for (auto it = library.versions.rbegin(); it != library.versions.rend(); ++it) {
            if (verify(*it, Depth::quick)) {
                library.current = *it;
                break;
            }
        }
    }

    if (auto saved = save(state_path, library); !saved) {
        if (quarantine) {
            auto game = quarantined_game(*quarantine);
            if (auto back = platform::move(game, removed.build); !back) {
                quarantine->release();
                return fail(messages::cannot_save_uninstall_or_restore,
                            { base::display(game), saved.error(), base::describe(back.error()) });
            }
        }
        return fail(messages::cannot_save_uninstall, saved.error());
    }
    if (quarantine) {
        auto folder = quarantine->release();
        if (auto cleared = platform::remove_tree(folder); !cleared)
            return fail(messages::removed_not_cleared, { base::display(folder), base::describe(cleared.error()) });
    }
    return {};
}

}

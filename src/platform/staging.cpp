#include "platform/staging.hpp"

namespace platform {

base::Result<OwnedFolder> stage(std::filesystem::path const& root)
{
    auto folder = OwnedFolder::create(root, "build-");
    if (!folder)
        return base::fail(messages::cannot_stage_files, folder.error());
    return std::move(*folder);
}

}

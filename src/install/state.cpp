#include "install/state.hpp"

#include <array>
#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/json.hpp"
#include "base/path.hpp"
#include "platform/folders.hpp"

namespace install {
namespace {

using base::json::Expected;
using base::json::Fields;
using base::json::Value;

constexpr std::array<std::string_view, 9> installed_keys {
    "source", "parent", "build", "version", "archive", "download_id", "rolling", "executable", "files",
};
constexpr std::array<std::string_view, 3> file_keys { "relative", "bytes", "sha256" };
constexpr std::array<std::string_view, 3> library_keys { "versions", "preferred_parent", "play_target" };

Expected<fs::path> read_path(Value const& value)
{
    return TRY(value.string());
}

Expected<GameFile> read_file(Value const& value)
{
    auto fields = TRY(Fields::read(value, file_keys, "struct GameFile", false));
    GameFile file;
    file.relative = TRY(read_path(TRY(fields.required("relative"))));
    file.bytes = TRY(TRY(fields.required("bytes")).u64());
    file.sha256 = TRY(TRY(fields.required("sha256")).string());
    return file;
}

Expected<Installed> read_installed(Value const& value)
{
    auto fields = TRY(Fields::read(value, installed_keys, "struct Installed", false));
    Installed entry;
    entry.source = TRY(read_path(TRY(fields.required("source"))));
    entry.parent = TRY(read_path(TRY(fields.required("parent"))));
    entry.build = TRY(read_path(TRY(fields.required("build"))));
    if (auto version = fields.optional("version"))
        entry.version = TRY(version->version());
    if (auto archive = fields.optional("archive"))
        entry.archive = TRY(read_path(*archive));
    if (auto id = fields.optional("download_id"))
        entry.download_id = TRY(id->string());
    if (auto rolling = fields.optional("rolling"))
        entry.rolling = TRY(rolling->boolean());
    if (auto executable = fields.optional("executable"))
        entry.executable = TRY(read_path(*executable));
    auto files = TRY(TRY(fields.required("files")).array());
    entry.files.reserve(files.size());
    for (auto const& file : files)
        entry.files.push_back(TRY(read_file(file)));
    return entry;
}

// Keys other than the inline build's may not repeat; the inline ones only lose the current build.
Expected<void> refuse_repeated_library_keys(Value const& root)
{
    auto const& members = root.node().members;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (std::find(installed_keys.begin(), installed_keys.end(), members[i].key) != installed_keys.end())
            continue;
        for (std::size_t j = 0; j < i; ++j)
            if (members[j].key == members[i].key)
                return tl::make_unexpected("duplicate field `" + members[i].key + "`"
                                           + root.document().where(members[i].key_end));
    }
    return {};
}

tl::expected<std::string, std::string> utf8(fs::path const& path)
{
    if (!base::is_valid_utf8(path.native()))
        return tl::make_unexpected(std::string(messages::invalid_utf8_path));
    return path.native();
}

tl::expected<void, std::string> write_installed(nlohmann::ordered_json& out, Installed const& entry)
{
    out["source"] = TRY(utf8(entry.source));
    out["parent"] = TRY(utf8(entry.parent));
    out["build"] = TRY(utf8(entry.build));
    out["version"] = entry.version ? nlohmann::ordered_json(entry.version->text()) : nullptr;
    out["archive"] = entry.archive ? nlohmann::ordered_json(TRY(utf8(*entry.archive))) : nullptr;
    if (entry.download_id)
        out["download_id"] = *entry.download_id;
    out["rolling"] = entry.rolling;
    out["executable"] = TRY(utf8(entry.executable));
    auto files = nlohmann::ordered_json::array();
    for (auto const& file : entry.files) {
        nlohmann::ordered_json object;
        object["relative"] = TRY(utf8(file.relative));
        object["bytes"] = file.bytes;
        object["sha256"] = file.sha256;
        files.push_back(std::move(object));
    }
    out["files"] = std::move(files);
    return {};
}

}

Result<fs::path> state_path(std::string_view identifier)
{
    auto folders = platform::user_folders(identifier);
    if (!folders)
        return tl::make_unexpected(base::describe(folders.error()));
    return folders->data / "install.json";
}

tl::expected<Library, std::string> decode(std::string_view bytes)
{
    auto document = TRY(base::json::Document::parse(bytes));
    auto root = document.root();
    auto fields = TRY(Fields::read(root, library_keys, "struct Library", false, true));
    TRY(refuse_repeated_library_keys(root));

    Library library;
    if (auto versions = fields.optional("versions"))
        for (auto const& entry : TRY(versions->array()))
            library.versions.push_back(TRY(read_installed(entry)));
    if (auto parent = fields.optional("preferred_parent"))
        library.preferred_parent = TRY(read_path(*parent));
    if (auto target = fields.optional("play_target"))
        library.play_target = TRY(read_path(*target));
    // Older launchers wrote one build's keys at the top level; whatever is wrong with them
    // only means there is no current build.
    if (auto current = read_installed(root))
        library.current = std::move(*current);
    return library;
}

Result<Library> load(fs::path const& state_path)
{
    auto bytes = platform::read_whole_file(state_path);
    if (!bytes) {
        if (bytes.error() == std::errc::no_such_file_or_directory)
            return Library {};
        return base::fail(messages::cannot_open_record, bytes.error());
    }
    auto library = decode(*bytes);
    if (!library)
        return base::fail(messages::cannot_read_record, { library.error() });
    if (library->current) {
        auto const& build = library->current->build;
        bool listed = std::any_of(library->versions.begin(), library->versions.end(),
                                  [&](Installed const& entry) { return base::same_path(entry.build, build); });
        if (!listed)
            library->versions.push_back(*library->current);
    }
    return std::move(*library);
}

tl::expected<std::string, std::string> encode(Library const& library)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    if (library.current)
        TRY(write_installed(out, *library.current));
    auto versions = nlohmann::ordered_json::array();
    for (auto const& entry : library.versions) {
        nlohmann::ordered_json object;
        TRY(write_installed(object, entry));
        versions.push_back(std::move(object));
    }
    out["versions"] = std::move(versions);
    if (library.preferred_parent)
        out["preferred_parent"] = TRY(utf8(*library.preferred_parent));
    out["play_target"] = library.play_target ? nlohmann::ordered_json(TRY(utf8(*library.play_target))) : nullptr;
    return out.dump();
}

tl::expected<void, std::string> save(fs::path const& state_path, Library const& library,
                                     platform::ReplaceCalls const& calls)
{
    auto bytes = TRY(encode(library));
    std::error_code error;
    fs::create_directories(state_path.parent_path(), error);
    if (error)
        return tl::make_unexpected(base::describe(error));
    if (auto failure = platform::replace_file(state_path, bytes, 0600, calls))
        return tl::make_unexpected(base::describe(failure));
    return {};
}

}

namespace install {

Result<std::shared_ptr<Library const>> LibraryCache::load(fs::path const& state_path)
{
    std::lock_guard lock(m_mutex);
    auto identity = platform::file_identity(state_path);
    if (identity && m_identity == *identity && m_path == state_path)
        return m_library;
    auto library = TRY(install::load(state_path));
    m_library = std::make_shared<Library const>(std::move(library));
    m_path = state_path;
    m_identity = identity ? std::optional(*identity) : std::nullopt;
    return m_library;
}

}

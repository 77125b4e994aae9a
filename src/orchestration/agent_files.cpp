/*
 * Reads the agent's session records and reduces each failure to an absent value, so a caller can't
 * tell a missing record from a broken one. The ids from list_session_ids go, with the same folder,
 * to read_session_record, which reads the text through read_bounded_in_root before parsing it.
 */
#include "orchestration/agent_files.h"

#include "platform/folder.h"
#include "base/utf8.h"
#include "orchestration/run_ids.h"
#include "platform/known_folders.h"
#include "platform/root_reads.h"
#include "json/reader.h"

#include <cerrno>

namespace ostley::orchestration {

std::optional<std::filesystem::path> agent_sessions_folder()
{
    auto home = platform::home_folder();
    if (!home)
        return std::nullopt;
    return *home / ".nestrel" / "agent" / "sessions";
}

std::optional<std::string> read_bounded_in_root(
    std::string_view root, std::vector<std::string> const& components, std::uint64_t limit)
{
    std::string relative;
    // The separator goes only between names, so {"a", "b"} gives "a/b" and the path stays relative
    // to the root.
    for (auto const& name : components)
        relative += (relative.empty() ? "" : "/") + name;
    auto folder = platform::Folder::open(std::string(root));
    if (!folder)
        return std::nullopt;
    auto text = folder->read_file(relative, limit);
    if (!text || !is_utf8(*text))
        return std::nullopt;
    return std::move(*text);
}

std::optional<json::Value> read_session_record(std::filesystem::path const& folder, std::string_view id)
{
    auto text = read_bounded_in_root(folder.string(), { std::string(id) + ".json" }, session_record_limit);
    if (!text)
        return std::nullopt;
    auto value = json::parse(*text);
    if (!value)
        return std::nullopt;
    return std::move(*value);
}

std::vector<std::string> list_session_ids(std::filesystem::path const& folder)
{
    std::vector<std::string> ids;
    auto opened = platform::Folder::open(folder);
    // A folder that can't be opened is carried on as a failed listing, so both failures end in the
    // same empty list below.
    auto entries = opened ? opened->list() : std::unexpected(opened.error());
    for (auto const& entry : entries.value_or(std::vector<platform::FolderEntry> {})) {
        std::string_view name(entry.name);
        if (!name.ends_with(".json"))
            continue;
        auto stem = name.substr(0, name.size() - 5);
        if (is_session_name(stem, 80))
            ids.emplace_back(stem);
    }
    return ids;
}

std::int64_t time_key(json::Value const* value)
{
    if (!value)
        return 0;
    if (value->kind() == json::Kind::NegInt)
        return value->as_i64();
    // The range is checked before the cast: 9223372036854775808 is one too large for the signed
    // type and yields 0 instead of a negative key.
    if (value->kind() == json::Kind::PosInt && value->as_u64() <= std::uint64_t(INT64_MAX))
        return std::int64_t(value->as_u64());
    return 0;
}

}

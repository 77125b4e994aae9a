/*
 * Picks out of folder and git listings the items a cleanup works on, and leaves out whatever
 * doesn't fit the expected form. staged_session_entries runs each name of the trash through
 * staged_session_entry, which pairs the staged file with its place in the sessions folder. The
 * worktree parser and subfolders stand on their own and share no state with it.
 */
#include "orchestration/cleanup_entries.h"

#include "platform/folder.h"
#include "tools/text.h"

namespace ostley::orchestration {

bool is_plain_id(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        // The ranges are spelled out so that the result doesn't depend on the locale, as isalnum
        // would.
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    }
    return true;
}

std::optional<StagedSession> staged_session_entry(
    std::string_view raw_name, std::filesystem::path const& trash, std::filesystem::path const& sessions)
{
    auto name = tools::decode_utf8_lossy(raw_name);
    if (!name.ends_with(".json"))
        return std::nullopt;
    std::string_view stem(name.data(), name.size() - 5);
    // Only the first dash separates, so an id may contain dashes: "17-ab-c.json" has the id "ab-c"
    // and the home "ab-c.json".
    auto dash = stem.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    auto id = stem.substr(dash + 1);
    // With no slash or dot allowed in the id, the home path stays directly inside the sessions
    // folder. An empty id, as in "17-.json", is refused too.
    if (!is_plain_id(id))
        return std::nullopt;
    // The staged path uses the raw name, because the decoded one may differ from the name on disk.
    return StagedSession { sessions / (std::string(id) + ".json"), trash / std::string(raw_name) };
}

std::vector<StagedSession> staged_session_entries(
    std::filesystem::path const& trash, std::filesystem::path const& sessions)
{
    std::vector<StagedSession> entries;
    auto listing = platform::Folder::open(trash);
    if (!listing)
        return entries;
    for (auto const& entry : listing->list().value_or(std::vector<platform::FolderEntry> {})) {
        if (auto staged = staged_session_entry(entry.name, trash, sessions))
            entries.push_back(std::move(*staged));
    }
    return entries;
}

std::optional<WorktreeEntry> parse_worktree_block(std::string_view block)
{
    auto lines = tools::split_lines(block);
    std::optional<std::string> path;
    for (auto line : lines) {
        if (line.starts_with("worktree ")) {
            path = std::string(line.substr(9));
            break;
        }
    }
    if (!path)
        return std::nullopt;
    // This label stays when the block has no branch line.
    std::string_view branch = "(detached)";
    for (auto line : lines) {
        if (line.starts_with("branch ")) {
            branch = line.substr(7);
            // The prefix is removed as often as it repeats: "refs/heads/main" and
            // "refs/heads/refs/heads/main" both give "main".
            while (branch.starts_with("refs/heads/"))
                branch.remove_prefix(11);
            break;
        }
    }
    return WorktreeEntry { std::move(*path), std::string(branch) };
}

std::vector<std::filesystem::path> subfolders(std::filesystem::path const& folder)
{
    std::vector<std::filesystem::path> found;
    auto listing = platform::Folder::open(folder);
    if (!listing)
        return found;
    for (auto const& entry : listing->list().value_or(std::vector<platform::FolderEntry> {})) {
        auto path = folder / entry.name;
        if (platform::is_folder(path))
            found.push_back(std::move(path));
    }
    return found;
}

}

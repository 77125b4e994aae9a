#include "orchestration/cleanup_entries.h"

#include "tools/text.h"

#include <sys/stat.h>

namespace ostley::orchestration {

bool is_plain_id(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text) {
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
    auto dash = stem.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    auto id = stem.substr(dash + 1);
    if (!is_plain_id(id))
        return std::nullopt;
    return StagedSession { sessions / (std::string(id) + ".json"), trash / std::string(raw_name) };
}

std::vector<StagedSession> staged_session_entries(
    std::filesystem::path const& trash, std::filesystem::path const& sessions)
{
    std::vector<StagedSession> entries;
    DIR* listing = ::opendir(trash.c_str());
    if (!listing)
        return entries;
    while (auto* entry = ::readdir(listing)) {
        std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (auto staged = staged_session_entry(name, trash, sessions))
            entries.push_back(std::move(*staged));
    }
    ::closedir(listing);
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
    std::string_view branch = "(detached)";
    for (auto line : lines) {
        if (line.starts_with("branch ")) {
            branch = line.substr(7);
            while (branch.starts_with("refs/heads/"))
                branch.remove_prefix(11);
            break;
        }
    }
    return WorktreeEntry { std::move(*path), std::string(branch) };
}

std::optional<std::filesystem::path> next_subfolder(DIR* listing, std::filesystem::path const& folder)
{
    while (auto* entry = ::readdir(listing)) {
        std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        auto path = folder / std::string(name);
        struct stat info { };
        if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return path;
    }
    return std::nullopt;
}

}

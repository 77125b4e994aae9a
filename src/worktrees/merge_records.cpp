/*
 * Recognises a task copy by the text of its path and reads the merge record the project keeps for
 * it. The path helpers and read_merge_record all start from parse_copy_path, which looks at no
 * disk, so they still work once the copy is gone. read_merge_record then asks git in the project
 * about the recorded commit, and find_merge_record uses its answer to send the path of a missing
 * copy to the project folder.
 */
#include "worktrees/merge_records.h"

#include "platform/folder.h"
#include "platform/root_reads.h"
#include "worktrees/git_runner.h"

#include <algorithm>

namespace ostley::worktrees {

namespace {

    namespace fs = std::filesystem;

    bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

    bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    std::string_view last_component(std::string_view path)
    {
        auto cut = path.find_last_of('/');
        return cut == std::string_view::npos ? path : path.substr(cut + 1);
    }

    std::string_view parent_of(std::string_view path)
    {
        auto cut = path.find_last_of('/');
        return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
    }

}

// The first "-" splits the name, so a second one cannot pass: "fix-2" is accepted, while "fix-2-3"
// leaves the suffix "2-3" and is refused.
bool is_copy_name(std::string_view name)
{
    auto dash = name.find('-');
    auto stem = name.substr(0, dash);
    if (stem.empty() || stem.size() > 64 || !std::ranges::all_of(stem, is_alnum))
        return false;
    if (dash == std::string_view::npos)
        return true;
    auto suffix = name.substr(dash + 1);
    if (suffix.empty() || suffix.size() > 2 || suffix.front() == '0' || !std::ranges::all_of(suffix, [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // One or two digits are left here, so stoi can neither throw nor overflow; "1" and "21" fail
    // the range below.
    int number = std::stoi(std::string(suffix));
    return number >= 2 && number <= 20;
}

std::optional<CopyLocation> parse_copy_path(std::string_view copy_folder)
{
    while (!copy_folder.empty() && copy_folder.back() == '/')
        copy_folder.remove_suffix(1);
    auto name = last_component(copy_folder);
    if (!is_copy_name(name))
        return std::nullopt;
    // Peels the path from its end: "/p/.nestrel/worktrees/fix-2/" gives the name "fix-2", then
    // "worktrees", then the folder "/p/.nestrel".
    auto worktrees = parent_of(copy_folder);
    if (last_component(worktrees) != "worktrees" || worktrees.size() == copy_folder.size())
        return std::nullopt;
    auto nestrel = parent_of(worktrees);
    if (last_component(nestrel) != ".nestrel" || nestrel.size() == worktrees.size())
        return std::nullopt;
    return CopyLocation { fs::path(nestrel), std::string(name) };
}

std::optional<fs::path> copy_project_folder(std::string_view copy_folder)
{
    auto location = parse_copy_path(copy_folder);
    if (!location)
        return std::nullopt;
    return location->nestrel.parent_path();
}

std::optional<fs::path> merge_record_path(std::string_view copy_folder)
{
    auto location = parse_copy_path(copy_folder);
    if (!location)
        return std::nullopt;
    return location->nestrel / "merged" / (location->name + ".json");
}

bool is_commit_sha(std::string_view text)
{
    return text.size() >= 7 && text.size() <= 64 && std::ranges::all_of(text, is_hex);
}

std::optional<MergeRecord> read_merge_record(std::string_view copy_folder)
{
    auto location = parse_copy_path(copy_folder);
    if (!location)
        return std::nullopt;
    auto project = location->nestrel.parent_path();
    // The record lies in the project's own tree, which a repository can fill with links: read it
    // without following any.
    auto text = platform::read_file_in_root(project.string(), { ".nestrel", "merged", location->name + ".json" });
    if (!text || !*text)
        return std::nullopt;
    auto record = json::from_text<MergeRecord>(**text);
    // The text must be plain hexadecimal before it reaches git, or a record could pass an option
    // or some other revision expression.
    if (!record || !is_commit_sha(record->sha))
        return std::nullopt;
    // "^2" names the second parent, which a merge commit has and an ordinary commit lacks, so
    // rev-parse fails for a plain commit as well as for an unknown one.
    if (!git_stdout(project.string(), { "rev-parse", "--verify", "--quiet", record->sha + "^2" }))
        return std::nullopt;
    return std::move(*record);
}

std::string find_merge_record(std::string_view folder)
{
    // Links are not followed, so a link at this path counts as existing even when its target is
    // gone.
    if (platform::path_status(fs::path(folder), platform::Links::NoFollow))
        return std::string(folder);
    if (!read_merge_record(folder))
        return std::string(folder);
    auto project = copy_project_folder(folder);
    if (!project || !platform::is_folder(*project))
        return std::string(folder);
    return project->string();
}

}

#include "worktrees/worktree_diff.h"

#include "worktrees/git_runner.h"
#include "worktrees/git_text.h"
#include "worktrees/repo_checks.h"
#include "worktrees/secret_paths.h"

#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace ostley::worktrees {

namespace {

    namespace fs = std::filesystem;

    // Standard output whatever the exit status: a diff without an index exits with 1 when the files
    // differ. Empty when git cannot be started.
    std::string git_text_in(std::string_view folder, GitArgs const& args)
    {
        auto run = run_git_process(folder, args);
        return run ? std::move(run->out) : std::string();
    }

    void append_output(std::string& text, std::string_view output)
    {
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        text += output;
    }

    void append_if_any(std::string& text, std::string_view output)
    {
        if (!trim_white_space(output).empty())
            append_output(text, output);
    }

    std::vector<std::string> nul_entries(std::string_view listing)
    {
        std::vector<std::string> entries;
        std::size_t start = 0;
        while (start < listing.size()) {
            auto end = listing.find('\0', start);
            if (end == std::string_view::npos)
                end = listing.size();
            entries.emplace_back(listing.substr(start, end - start));
            start = end + 1;
        }
        return entries;
    }

    // Pathspecs that leave out every changed file the deny list refuses: exact and relative to the
    // repository's top, so rename pairing cannot bring such a file's content back either.
    GitArgs denied_exclusions(std::string_view folder, GitArgs listing)
    {
        GitArgs exclusions;
        for (auto const& path : nul_entries(git_text_in(folder, listing)))
            if (!path.empty() && builtin_deny_reason(path, EntryKind::File))
                exclusions.push_back(":(top,exclude,literal)" + path);
        return exclusions;
    }

    std::string tracked_diff(std::string_view folder)
    {
        GitArgs args { "diff", "--no-color", "HEAD" };
        auto exclusions = denied_exclusions(folder, { "diff", "--name-only", "-z", "--no-renames", "HEAD" });
        if (!exclusions.empty()) {
            args.emplace_back("--");
            args.insert(args.end(), exclusions.begin(), exclusions.end());
        }
        return git_text_in(folder, args);
    }

    std::string untracked_diffs(std::string_view folder)
    {
        std::string text;
        auto listing = git_text_in(folder, { "ls-files", "-z", "--others", "--exclude-standard" });
        std::size_t shown = 0;
        for (auto const& path : nul_entries(listing)) {
            if (trim_white_space(path).empty())
                continue;
            if (shown == diff_untracked_limit)
                break;
            ++shown;
            if (builtin_deny_reason(path, EntryKind::File))
                continue;
            append_if_any(text, git_text_in(folder, { "diff", "--no-color", "--no-index", "--", "/dev/null", path }));
        }
        return text;
    }

    bool is_link(fs::path const& path)
    {
        struct stat info { };
        return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    }

    // The folders between the task folder and a touched file, each looked at without following it:
    // a link there could lead the read anywhere on the disk.
    bool passes_link_under(fs::path const& folder, fs::path const& file)
    {
        auto relative = file.lexically_relative(folder);
        if (relative.empty() || *relative.begin() == "..")
            return false;
        auto step = folder;
        auto last = std::prev(relative.end());
        for (auto it = relative.begin(); it != last; ++it) {
            step /= *it;
            if (is_link(step))
                return true;
        }
        return false;
    }

    // A touched file outside the folder's own repository: its own repository's diff against HEAD,
    // or, when that shows nothing, the whole file as an addition.
    void append_touched(std::string& text, fs::path const& folder, std::optional<std::string> const& folder_top, std::string const& touched)
    {
        fs::path path(touched);
        auto absolute = (path.is_absolute() ? path : folder / path).lexically_normal();
        if (!absolute.has_parent_path() || !absolute.has_filename())
            return;
        auto parent = absolute.parent_path();
        auto name = absolute.filename().string();
        auto top = git_toplevel(parent.string());
        if (top && folder_top && *top == *folder_top)
            return;
        if (passes_link_under(folder, absolute))
            return;
        // The deny list judges where the file really is, whatever way the path was written.
        std::error_code error;
        auto real_parent = fs::canonical(parent, error);
        if (error || builtin_deny_reason((real_parent / name).string(), EntryKind::File))
            return;
        auto output = git_text_in(parent.string(), { "diff", "--no-color", "HEAD", "--", ":(literal)" + name });
        if (trim_white_space(output).empty())
            output = git_text_in(parent.string(), { "diff", "--no-color", "--no-index", "--", "/dev/null", name });
        append_if_any(text, output);
    }

}

std::string truncate_diff_text(std::string text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    auto cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    text += "\n\u2026 [truncated]";
    return text;
}

Result<std::string> commit_diff(std::string_view folder, std::string_view sha)
{
    auto parent = std::string(sha) + "^1";
    GitArgs args { "diff", "--no-color", parent, std::string(sha), "--" };
    auto exclusions = denied_exclusions(folder, { "diff", "--name-only", "-z", "--no-renames", parent, std::string(sha) });
    args.insert(args.end(), exclusions.begin(), exclusions.end());
    return git_stdout(folder, args);
}

std::string working_tree_diff(std::string_view folder, std::vector<std::string> const& touched)
{
    auto text = tracked_diff(folder);
    append_if_any(text, untracked_diffs(folder));
    auto folder_top = git_toplevel(folder);
    fs::path folder_path = fs::path(folder).lexically_normal();
    std::size_t considered = 0;
    for (auto const& path : touched) {
        if (considered++ == diff_touched_limit)
            break;
        append_touched(text, folder_path, folder_top, path);
    }
    return truncate_diff_text(std::move(text), diff_byte_limit);
}

}

#include "worktrees/worktree_diff.h"

#include "platform/nofollow_fs.h"
#include "platform/root_reads.h"
#include "worktrees/git_runner.h"
#include "worktrees/git_text.h"
#include "worktrees/repo_checks.h"
#include "worktrees/secret_paths.h"

#include <fmt/format.h>

#include <filesystem>
#include <optional>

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

    // A touched path as the components beneath the task folder it names, or nothing when it leaves
    // the folder: an absolute path elsewhere, or one whose ".." steps climb out of it.
    std::optional<std::vector<std::string>> components_inside(fs::path const& folder, std::string const& touched)
    {
        fs::path path(touched);
        auto relative = path.is_absolute() ? path.lexically_normal().lexically_relative(folder) : path.lexically_normal();
        if (relative.empty() || relative.is_absolute())
            return std::nullopt;
        std::vector<std::string> components;
        for (auto const& part : relative) {
            auto text = part.string();
            if (text == "..")
                return std::nullopt;
            if (!text.empty() && text != ".")
                components.push_back(std::move(text));
        }
        if (components.empty())
            return std::nullopt;
        return components;
    }

    // A block the changes pane lists under the path, with the reason its content is not shown.
    void append_not_shown(std::string& text, std::string const& touched, std::string_view reason)
    {
        append_output(text, fmt::format("diff --git a/{0} b/{0}\nnot shown: {0} {1}\n", touched, reason));
    }

    // A touched file that lies in no repository or in another one nested inside the task folder: that
    // repository's diff against its HEAD or, when that shows nothing, the whole file as an addition.
    // Nothing outside the folder is ever read: the folders on the way are opened one at a time without
    // following links, and git runs in the folder so opened, not in a path a link could redirect.
    void append_touched(std::string& text, fs::path const& folder, std::optional<std::string> const& folder_top, std::string const& touched)
    {
        auto components = components_inside(folder, touched);
        if (!components) {
            append_not_shown(text, touched, "lies outside the task's folder");
            return;
        }
        auto name = components->back();
        components->pop_back();
        std::string relative_parent;
        for (auto const& component : *components)
            relative_parent += (relative_parent.empty() ? "" : "/") + component;
        auto parent = platform::open_folder_beneath(folder.string(), relative_parent);
        if (!parent) {
            if (parent.error().failure == platform::FolderFailure::Link)
                append_not_shown(text, touched, "is reached through a link");
            return;
        }
        auto inside = relative_parent.empty() ? name : relative_parent + "/" + name;
        if (builtin_deny_reason(inside, EntryKind::File))
            return;
        // A link is shown as git shows one, by where it points, never by what it points at.
        auto status = platform::entry_status(*parent, name);
        if (!status || (status->kind != platform::EntryKind::File && status->kind != platform::EntryKind::Link))
            return;
        auto opened = fmt::format("/proc/self/fd/{}", parent->get());
        auto top = git_toplevel(opened);
        if (top && folder_top && *top == *folder_top)
            return;
        auto output = git_text_in(opened, { "diff", "--no-color", "HEAD", "--", ":(literal)" + name });
        if (trim_white_space(output).empty())
            output = git_text_in(opened, { "diff", "--no-color", "--no-index", "--", "/dev/null", name });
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

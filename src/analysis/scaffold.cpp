/*
 * Writes fixed Markdown templates into a project and starts new project folders as git
 * repositories. scaffold_specs opens the project once and passes that handle to scaffold_one for
 * each template, then sorts the outcomes into the two lists of its JSON reply.
 * create_project_folder checks its input, makes the folder and runs its git steps in a fixed
 * order: init, branch, ignore file, staging, commit. Both work from open folder handles instead of
 * looking paths up again, so a name swapped for a link midway does not move the writes elsewhere.
 * Failures come back as a Result whose text is meant for the user.
 */
#include "analysis/scaffold.h"

#include "analysis/text_rules.h"
#include "json/value.h"
#include "json/writer.h"
#include "platform/folder.h"
#include "platform/folder_entries.h"
#include "platform/nofollow_fs.h"
#include "platform/root_reads.h"
#include "tools/text.h"
#include "worktrees/git_runner.h"

#include <fmt/format.h>

#include <climits>
#include <filesystem>

namespace ostley::analysis {

namespace {

    constexpr std::string_view claude_md = R"(# CLAUDE.md

## Skills
Read and follow the project's skills before writing any code. Add skill files
under `.claude/skills/` and list them in this section.

## Project Overview
<!-- One paragraph: what this project is and who it is for. Fill it in from the
spec files of this repository. -->

## Non-Negotiable Rules
- **TDD** — write a failing test first, watch it fail, then implement.
- **Validate before commit** — exercise the real code path (functional) and
  capture the rendered result (visual) for anything with a UI or CLI surface.

## Atomic Todos
All work is tracked in `_project_specs/todos/` (active, backlog, completed).
Every todo has validation criteria and test cases.

## Session Management
Keep live state in `_project_specs/session/`:
- `current-state.md` — update every 15-20 tool calls and at any context shift.
- `decisions.md` — append when choosing an approach, library or security stance.
- `code-landmarks.md` — important code locations for quick reference.

## Architecture Decisions
Significant or architectural choices get a numbered, append-only ADR in
`docs/ADRs/`. See `docs/ADRs/README.md`.
)";

    constexpr std::string_view current_state_md = R"(# Current State

_Live session state. Update every 15-20 tool calls, after each todo, and before
any significant context shift._

## What's done
- (nothing yet — project just scaffolded)

## In progress
-

## Next steps
1.

## Open questions / blockers
-

## Files to review first when resuming
-
)";

    constexpr std::string_view decisions_md = R"(# Decisions

_Append-only. Log a dated entry when choosing between approaches, selecting a
library/tool, making a security-related choice, or deviating from a standard
pattern. Newest at the bottom._
)";

    constexpr std::string_view code_landmarks_md = R"(# Code Landmarks

_Important code locations for quick reference — entry points, the core loop, the
tricky bits. One line each: `path:symbol — why it matters`._
)";

    constexpr std::string_view active_md = R"(# Active

_Current work. Each todo: a clear statement, validation criteria, and test
cases. Move to `completed.md` when done._
)";

    constexpr std::string_view backlog_md = R"(# Backlog

_Future work, not started. Promote items to `active.md` when picked up._
)";

    constexpr std::string_view completed_md = R"(# Completed

_Done, kept for reference. Append newest at the bottom._
)";

    constexpr std::string_view adr_readme_md = R"(# Architecture Decision Records

Numbered, append-only. One decision per file: `ADR-001-short-title.md`.

Each ADR captures the context, the decision, and its consequences — the
hard-won reasoning that isn't obvious from the code. Review the relevant ADR(s)
before changing the area they cover.
)";

    // Order matters in an ignore file, where the last matching pattern wins: `!.env.example` has
    // to come after `.env.*`, or the example file would stay ignored.
    constexpr std::string_view gitignore_text = "node_modules/\ndist/\nbuild/\n.next/\n.env\n.env.*\n!.env.example\n.DS_Store\n"
                                                "# runtime data\n*.db\n*.db-journal\n*.sqlite\n*.sqlite3\n*-wal\n*-shm\n"
                                                "# test output\ntest-results/\nplaywright-report/\ncoverage/\n";

    // The count is repeated in the return type of scaffold_files, so a new template changes both.
    // With fewer entries than the count this would still compile and leave an entry with an empty
    // path. Separators must be "/", because scaffold_one splits on that character.
    std::array<ScaffoldFile, 8> const files = { {
        { "CLAUDE.md", claude_md },
        { "_project_specs/session/current-state.md", current_state_md },
        { "_project_specs/session/decisions.md", decisions_md },
        { "_project_specs/session/code-landmarks.md", code_landmarks_md },
        { "_project_specs/todos/active.md", active_md },
        { "_project_specs/todos/backlog.md", backlog_md },
        { "_project_specs/todos/completed.md", completed_md },
        { "docs/ADRs/README.md", adr_readme_md },
    } };

    bool is_folder(std::string const& path)
    {
        return platform::is_folder(path);
    }

    // Takes the part of the path where the link stands, not always the whole file path: a link at
    // `docs` is reported as `docs`, though the file wanted was `docs/ADRs/README.md`.
    std::unexpected<Error> link_refused(std::string_view rel)
    {
        return fail(fmt::format("{} is a symbolic link, so nothing was written through it", rel));
    }

    enum class Outcome { Created, Skipped };

    // Reaches the file's folder from the project one component at a time, making what is missing,
    // and creates the file only when nothing stands at its name.
    Result<Outcome> scaffold_one(platform::Folder const& root, ScaffoldFile const& file)
    {
        std::string_view rel = file.path;
        // The root handle is const and serves all the templates, so the walk starts from a handle
        // of its own that can be replaced at each level.
        auto opened = root.open_folder("");
        if (!opened)
            return fail(opened.error().text);
        auto current = std::move(*opened);
        // Each "/" ends one folder to enter. For `_project_specs/session/decisions.md`, so_far is
        // `_project_specs`, then `_project_specs/session`, and the names opened are
        // `_project_specs` and `session`. `CLAUDE.md` has no "/", so the loop body does not run
        // and the file goes straight into the root.
        for (auto slash = rel.find('/'); slash != std::string_view::npos; slash = rel.find('/', slash + 1)) {
            auto so_far = rel.substr(0, slash);
            std::string name(last_component(so_far));
            auto status = current.status(name);
            if (!status) {
                auto made = current.make_folder(name);
                // Exists is no failure here: another process may have made the folder after the
                // status call. Whatever now stands at the name is judged by open_folder below.
                if (!made && made.error().failure != platform::FileFailure::Exists)
                    return fail(made.error().text);
            } else if (status->kind == platform::EntryKind::Link) {
                return link_refused(so_far);
            }
            // The open has the last word, since the entry can change after its status was read. A
            // link that appeared in between gets the same message as one seen earlier, and an
            // ordinary file at a folder's name ends as an error here.
            auto next = current.open_folder(name);
            if (!next)
                return next.error().failure == platform::FileFailure::Link ? link_refused(so_far) : fail(next.error().text);
            current = std::move(*next);
        }
        auto name = std::string(last_component(rel));
        // Looked at before creating so that a link is refused with its own message, while anything
        // else at the name counts as skipped, whatever its content.
        if (auto status = current.status(name)) {
            if (status->kind == platform::EntryKind::Link)
                return link_refused(rel);
            return Outcome::Skipped;
        }
        auto out = current.create_file(name);
        if (!out) {
            if (out.error().failure == platform::FileFailure::Exists)
                return Outcome::Skipped; // made meanwhile by someone else: it is theirs
            return fail(out.error().text);
        }
        if (auto written = platform::write_all(*out, file.content); !written)
            return fail(written.error().text);
        return Outcome::Created;
    }

    // One git step of the new project, named by its first argument.
    // `folder` is where git runs, `shown` how the user knows that folder.
    Result<void> git_in_folder(std::string const& folder, std::string const& shown, std::vector<std::string> const& args)
    {
        auto label = fmt::format("git {}", args.front());
        // Checked ahead of the run so that a vanished folder is reported as such, under the path
        // the user knows and not the handle path git is given.
        if (!is_folder(folder))
            return fail(fmt::format("{} failed: folder {} no longer exists", label, shown));
        auto run = worktrees::run_git_process(folder, args);
        if (!run) {
            // A missing git program is recognised by the wording of the runner's message, so this
            // test depends on that text staying the same.
            if (run.error().message.find("was not found") != std::string::npos)
                return fail(fmt::format("{} failed \u2014 git not found; is git installed?", label));
            return fail(fmt::format("{} failed: {}", label, run.error().message));
        }
        // Git did start but gave up; its own standard error, trimmed, becomes the reason shown.
        if (run->exit_code != 0)
            return fail(fmt::format("{} failed: {}", label, trim_white(run->err)));
        return {};
    }

}

std::array<ScaffoldFile, 8> const& scaffold_files()
{
    // The views inside point at string literals, so the array and its texts stay valid for the
    // whole run of the program.
    return files;
}

std::string_view gitignore_template()
{
    return gitignore_text;
}

Result<std::string> scaffold_specs(std::string_view folder)
{
    std::string root_text(folder);
    if (!is_folder(root_text))
        return fail(fmt::format("not a directory: {}", folder));
    auto root = platform::Folder::open(root_text);
    if (!root)
        return fail(root.error().text);
    json::Value created = json::Value::array();
    json::Value skipped = json::Value::array();
    for (auto const& file : files) {
        // The first failure ends the call with no JSON at all. Templates written before it stay on
        // disk, and a later call lists them as skipped.
        auto outcome = TRY(scaffold_one(*root, file));
        (outcome == Outcome::Created ? created : skipped).push_back(std::string(file.path));
    }
    json::Writer writer;
    writer.begin_object();
    writer.key("created");
    writer.value(created);
    writer.key("skipped");
    writer.value(skipped);
    writer.end_object();
    return writer.take();
}

bool has_spec_scaffold(std::string_view folder)
{
    std::filesystem::path root(folder);
    // Any kind of entry named `CLAUDE.md` satisfies this half, while `_project_specs` has to be a
    // folder. One without the other counts as no scaffold.
    if (!platform::path_status(root / "CLAUDE.md"))
        return false;
    return platform::is_folder(root / "_project_specs");
}

Result<void> write_gitignore_template(std::string const& path)
{
    // Replaced whole, never written through a link at its name.
    std::filesystem::path file(path);
    // The path is split into folder and file name because the write works on a name inside an
    // opened folder: `/proc/self/fd/7/.gitignore` becomes `/proc/self/fd/7` and `.gitignore`.
    auto folder = platform::Folder::open(file.parent_path());
    if (!folder)
        return fail(folder.error().text);
    if (auto written = folder->write_atomic(file.filename().string(), gitignore_text); !written)
        return fail(written.error().text);
    return {};
}

Result<std::string> create_project_folder(std::string_view parent, std::string_view name)
{
    auto project = trim_white(name);
    if (project.empty())
        return fail("project name is empty");
    // Without separators the name is one component directly under the location. The leading dot
    // rule also shuts out `.` and `..`, which would mean the location itself or its parent.
    if (project.find_first_of("/\\") != std::string_view::npos || project.starts_with('.'))
        return fail("use a simple project name (no slashes, no leading dot)");
    // The limit counts bytes, not characters: a name of 130 letters "é" takes 260 bytes in UTF-8
    // and is refused when NAME_MAX is 255.
    if (project.size() > NAME_MAX)
        return fail(fmt::format("that project name is too long: a folder name holds at most {} bytes, and this one has {}", NAME_MAX,
            project.size()));
    auto location = std::string(trim_white(parent));
    if (!is_folder(location))
        return fail("choose an existing location folder first");
    // This path is for messages and for the return value; the git steps run through the handle
    // opened below.
    auto target = (std::filesystem::path(location) / std::string(project)).string();
    // The new folder is made and opened from the location without following a link at its name: a
    // link planted there would put the repository and its first commit wherever it points.
    auto opened = platform::open_folder_beneath(location, project, platform::CreateMissing::Yes);
    if (!opened)
        return fail(opened.error().message);
    // A folder that already exists is accepted while it is empty. One with entries is turned down,
    // so that `add -A` cannot sweep somebody's files into the first commit.
    auto entries = platform::list_folder_entries(*opened);
    if (entries && !entries->empty())
        return fail(fmt::format("{} already exists here and isn't empty", project));
    // Every later step reaches the folder through the handle, so nothing put at the name meanwhile
    // can redirect it.
    auto folder = fmt::format("/proc/self/fd/{}", opened->get());
    TRY(git_in_folder(folder, target, { "init", "-q" }));
    // HEAD is pointed at `main` before any commit exists, so the branch name does not depend on
    // the user's default branch setting. From here on results are dropped: a failed ignore file,
    // staging or commit still leaves a usable repository, and its path is returned.
    TRY(git_in_folder(folder, target, { "symbolic-ref", "HEAD", "refs/heads/main" }));
    (void)write_gitignore_template(folder + "/.gitignore");
    (void)git_in_folder(folder, target, { "add", "-A" });
    // The first commit under the program's own identity; the user's signing set-up and global hooks
    // could hang or fail it, so neither takes part.
    (void)git_in_folder(folder, target, { "-c", "user.name=nestrel", "-c", "user.email=" + worktrees::commit_email(), "-c", "commit.gpgsign=false",
        "-c", "core.hooksPath=/dev/null", "commit", "-qm", "chore: initialize project" });
    // A path on disk may hold bytes that are not UTF-8, so the returned text can differ from the
    // real name in such places.
    return tools::decode_utf8_lossy(target);
}

}

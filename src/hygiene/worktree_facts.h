#pragma once

// The facts every hygiene rule tests about a task copy (a git worktree of a project): is it one of
// the program's own copies, the main checkout, merged or archived, clean, in use, how long idle.
// They come from git, run in the copy and in its project, and from the file system. A fact that
// cannot be read leans toward keeping the folder: an unreadable copy counts as the main checkout,
// as dirty and as not merged. Nothing is cached between calls.

#include "hygiene/in_use.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::hygiene {

enum class Tri : std::uint8_t { Unknown, Yes, No };

struct WorktreeFacts {
    std::optional<double> age_days; // since the last activity; none when no time could be read
    bool managed { false }; // strictly inside one of the program's copy folders
    bool is_main { false }; // the main checkout, or a folder holding the project folder
    bool merged { false }; // its HEAD is in the main checkout's HEAD
    bool merge_recorded { false }; // a valid merge record names it
    bool tracked_changes { false };
    bool untracked { false };
    bool untracked_lock_files_only { false }; // untracked entries, each a package manager's lock file
    bool live_task { false }; // a live task works at or below it
    bool open_in_ostley { false }; // a window shows a task that works at or below it
    bool archive_proof { false }; // set only on the user's confirmed removal
    bool user_confirmed { false }; // set only on the user's confirmed removal
    bool archived { false }; // an archive ref of its key holds its HEAD
    Tri process_cwd { Tri::Unknown }; // whether some process works inside it
};

// The pair a fact query is about.
struct WorktreeTarget {
    std::string repo;
    std::string worktree;
};

// One registered worktree other than the main checkout, as `git worktree list --porcelain` gives it.
struct WorktreeEntry {
    std::string path;
    std::string branch; // without "refs/heads/", or "(detached)"
};

struct ArchiveRefEntry {
    std::string name;
    std::string commit;
    std::string tree;
};

inline constexpr std::string_view archive_ref_prefix = "refs/vemra/archive/";

// The porcelain listing read into entries, the first block (the main checkout) left out.
std::vector<WorktreeEntry> parse_worktree_list(std::string_view porcelain);
// The same for the project; empty when git fails.
std::vector<WorktreeEntry> worktree_list(std::string_view repo);
// The registrations git marks prunable and that are not locked (every block, the first included).
std::vector<std::string> parse_prunable_worktrees(std::string_view porcelain);

// Whether `a` is `b` or lies below it, both made canonical; false when either cannot be.
bool path_within(std::string_view a, std::string_view b);
// Both ways: the same folder.
bool same_folder_both_ways(std::string_view a, std::string_view b);

bool is_managed(WorktreeTarget const& target);

// The copy's branch (short name), or its folder's own name when HEAD is detached or unreadable.
std::string archive_label(std::string_view worktree);
// The label with every character outside ASCII letters, digits, "/", "_" and "-" turned into "-",
// empty "/" parts dropped; "worktree" when nothing is left.
std::string archive_key(std::string_view label);
// Whether `name` is `refs/vemra/archive/<key>-DDDD-DD-DD`, optionally followed by "-<digits>".
bool is_archive_ref_of(std::string_view name, std::string_view key);
// `for-each-ref` of the pattern; empty when git fails.
std::vector<ArchiveRefEntry> list_archive_refs(std::string_view repo, std::string_view pattern);

// What every copy of one project shares, read once when many copies are looked at together.
struct RepoView {
    std::optional<std::string> main_path; // none when git cannot list the worktrees
    std::vector<ArchiveRefEntry> archive_refs;
};
RepoView repo_view(std::string_view repo);

// Only what staging and the removal after a merge need: managed, is_main, merged, merge_recorded.
WorktreeFacts merge_state(WorktreeTarget const& target);
// Every fact but the two of a confirmed removal.
WorktreeFacts worktree_facts(WorktreeTarget const& target, InUseSnapshot const& snapshot);
WorktreeFacts worktree_facts(WorktreeTarget const& target, InUseSnapshot const& snapshot, RepoView const& view);

// The package managers' lock files that an otherwise clean copy may hold untracked.
bool is_lock_file_name(std::string_view name);

}

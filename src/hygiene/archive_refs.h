#pragma once

// Archive refs: before a task copy whose work is not merged or not clean may go, its whole content
// (tracked, changed and untracked files) is committed under `refs/vemra/archive/<key>-<date>[-<n>]`,
// made through a temporary index so the copy's own index, branch and files stay untouched. A fenced
// removal then accepts the user's yes only while such a ref still holds exactly the folder's content.

#include "base/result.h"
#include "hygiene/hygiene_records.h"
#include "hygiene/in_use.h"
#include "hygiene/worktree_facts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::hygiene {

// git in `folder` with GIT_INDEX_FILE set to `index`.
Result<std::string> git_with_index(
    std::string_view folder, std::vector<std::string> const& args, std::string const& index);

// The tree of the worktree's current content, or why it cannot be archived.
Result<std::string> snapshot_tree(std::string_view worktree);
// Why the tree cannot stand for the folder: nested repositories and ignored entries that are not
// build caches; nothing when it can.
std::optional<std::string> archive_gaps(std::string_view worktree, std::string_view tree);
// Whether the ref is an archive ref whose tree equals the folder's current content.
bool archived_tree_matches(std::string_view worktree, std::string_view ref_name);

// Writes (or reuses, when one of the copy's key already holds the same tree) an archive ref.
Result<ArchiveResult> archive_task_ref(std::string_view repo, std::string_view worktree);

// `worktree_facts` with the proof of the user's yes: an `archived` entry for the same folder whose
// ref still matches it, and a `confirmed` entry for the same folder.
WorktreeFacts recheck_item(WorktreeTarget const& target, InUseSnapshot const& snapshot);

std::optional<std::uint64_t> archive_disk_usage(std::string_view repo, std::vector<std::string> const& revisions);
ArchiveRefList list_archive_refs_with_sizes(std::string_view repo);

// Archives every copy that fails the removal rules only for being unmerged or unclean.
std::vector<ArchiveOutcome> archive_pending(
    std::string_view repo, InUseSnapshot const& snapshot, std::uint32_t age_limit_days);

// The commands.
ArchiveRefList hygiene_archive_refs(std::string const& repo);
std::vector<ArchiveOutcome> hygiene_archive_pending(tasks::LiveTasks const& live, shell::Windows& windows, std::string const& repo);

}

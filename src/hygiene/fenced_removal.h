#pragma once

// Fenced removal: an archived task copy goes only on the user's yes, carried as (folder, archive ref)
// pairs. Each copy is checked again against the current state with that one yes as its proof, moved
// aside under another name (so nothing can start using it meanwhile), compared with its archive once
// more, and only then removed; a copy that changed after the yes is moved back and kept.

#include "base/result.h"
#include "hygiene/hygiene_args_records.h"
#include "hygiene/hygiene_records.h"
#include "hygiene/in_use.h"
#include "hygiene/rule_sets.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::hygiene {

// The snapshot with the item as its only archived and confirmed entry.
InUseSnapshot proof_context(InUseSnapshot const& snapshot, YesItem const& item);

// "<folder>.vemra-removing", the folder's trailing separators dropped.
std::string aside_folder(std::string_view folder);

// Whether the folder bears the aside name: a copy in the middle of its removal, never a copy to plan.
bool is_aside_folder(std::string_view folder);

// A fenced removal that a kill cut short (its note is in `.nestrel/hygiene.fencing`) is finished when
// the aside folder still matches its archive and nobody uses it, or once its removal had begun; else
// the copy is moved back. Run under the hygiene lock. The outcome of the copy when it was removed or
// could not be settled; nothing when there was no note, or the copy is back where it was.
std::optional<RemoveOutcome> settle_interrupted_fence(std::string_view repo);

// Moves the copy aside under its note, checks it once more and removes it with its task record.
Result<void> fenced_remove(CheckedItem const& checked, std::string_view ref_name);

RemoveOutcome remove_archived_item(
    std::string_view repo, InUseSnapshot const& snapshot, YesItem const& item, std::uint32_t limit);
std::vector<RemoveOutcome> remove_archived_body(
    std::string_view repo, InUseSnapshot const& snapshot, std::vector<YesItem> const& items, std::uint32_t limit);

// `hygiene_remove_archived`.
std::vector<RemoveOutcome> hygiene_remove_archived(tasks::LiveTasks const& live, shell::Windows& windows, std::string const& repo, std::vector<YesItem> const& items);

}

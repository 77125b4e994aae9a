#pragma once

// The hygiene pass: under the project's lock, a fresh plan, and for each item to act on a last check
// that it is still what the plan says, its removal, and one log line. The user's picks come from an
// earlier preview and are never trusted: an item is acted on only while the fresh plan lists it with
// the same kind and path.
//
// Before an item's files are touched, the pass notes it in `.nestrel/hygiene.removing`; a pass that
// dies half-way through a removal leaves that note, and the next pass finishes the removal (after
// the same containment checks) or reports why it could not.

#include "hygiene/cleanup_context.h"
#include "hygiene/hygiene_args_records.h"
#include "hygiene/hygiene_records.h"
#include "hygiene/in_use.h"
#include "hygiene/run_debris.h"

#include <string>
#include <string_view>
#include <vector>

namespace ostley::hygiene {

CleanupRunResult hygiene_pass(std::string_view repo, InUseSnapshot const& snapshot, CleanupContext const& context,
    OpenPrLister const& lister = open_pr_refs);

// `hygiene_cleanup_run`.
CleanupRunResult hygiene_cleanup_run(tasks::LiveTasks const& live, shell::Windows& windows, std::string const& repo, std::vector<Picked> items);

}

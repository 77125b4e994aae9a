#pragma once

// Reclaiming build caches: in every finished, clean task copy of a project the git-ignored build
// cache folders are deleted, and the registrations of the program's copies whose folders are gone
// are dropped. Tracked content, branches and the registrations of existing copies stay. A dry run
// reports what would go and changes nothing.

#include "hygiene/folder_measures.h"
#include "hygiene/hygiene_records.h"
#include "hygiene/in_use.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostley::hygiene {

struct ReclaimOptions {
    std::optional<std::filesystem::path> log_path;
    double min_idle_days { 1.0 };
    DryRun dry_run { DryRun::No };
};

ReclaimResult reclaim_caches(std::string_view project, InUseSnapshot const& snapshot, ReclaimOptions const& options);

// `hygiene_reclaim_caches`.
ReclaimResult hygiene_reclaim_caches(tasks::LiveTasks const& live, std::string const& project, std::vector<std::string> open, bool dry_run);

}

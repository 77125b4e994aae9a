#pragma once

// The screenshots of a flow run's interface checks, as thumbnails: the evidence records under
// `.nestrel/evidence/<flow>/ui/loop` of the project each name one screenshot. Nothing on the way to
// the records, and no record, is reached through a link.

#include "analysis/listing_records.h"
#include "base/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace ostley::analysis {

inline constexpr std::size_t wanted_evidence_limit = 64;
inline constexpr std::size_t evidence_record_limit = 200;

// Body of `ui_evidence_thumbnails`: one thumbnail per wanted id that has a usable record, in the
// order of the record file names.
Result<std::vector<EvidenceThumb>> list_evidence_screenshots(
    std::string_view cwd, std::string_view flow_id, std::vector<std::string> const& ids);

}

#pragma once

// The hygiene log, `~/.nestrel/hygiene.log`: one compact JSON object a line, appended by every
// clean-up of this program (one line per removal) and by other cleaning programs, whose run
// summaries `hygiene_last_run_cleanup` reads back. It is never rewritten or trimmed.

#include "base/result.h"
#include "hygiene/hygiene_records.h"
#include "json/value.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace ostley::hygiene {

std::optional<std::filesystem::path> hygiene_log_path();

// One line of this program: actor, at, bytes, kind, path, predicate (the checks by name), reason.
json::Value log_entry(std::string_view kind, std::string_view path, std::uint64_t bytes, std::string_view reason,
    std::vector<CheckOutcome> const& checks);
json::Value log_entry(CleanupItem const& item);

// The value as one line, handed to the system in one write in append mode, so that lines of other
// writers never land inside it.
Result<void> append_line(std::filesystem::path const& log, json::Value const& line);

// The newest run summary of the project within the log's last 256 KiB.
std::optional<LastRunSummary> last_run_summary(std::filesystem::path const& log, std::filesystem::path const& project);

// `hygiene_last_run_cleanup`.
std::optional<LastRunSummary> hygiene_last_run_cleanup(std::string const& repo);

}

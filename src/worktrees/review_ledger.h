#pragma once

// The project's review ledger: JSON-lines files in `.nestrel/quality` that others write and the
// program only reads. Every line that is a review record reaches the page whole.

#include "json/value.h"

#include <string_view>
#include <vector>

namespace ostley::worktrees {

// Appends the review records among the lines of one file's text: each line, trimmed, parsed as
// JSON, kept when it is an object whose `entry` is "record".
void collect_ledger_records(std::vector<json::Value>& records, std::string_view text);

// The body of `review_ledger`: the records of the first 200 ledger files by name, at most 5000.
// Never fails; whatever cannot be read gives fewer records.
std::vector<json::Value> read_review_ledger(std::string_view project);

}

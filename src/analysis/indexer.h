#pragma once

// The project indexer: hands one project to the maker's code-index service, its source files with
// the condensed manifests (the code ingest) and, when asked, its documentation (the docs snapshot).
// Nothing is kept between calls; every call works from the folder's current content.

#include "base/result.h"
#include "shell/project_records.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ostley::analysis {

// Body of `index_project`: the report as compact JSON text {code, docs, status_text}, or an error text.
// Refused before anything is sent, by `check_upload_consent`, unless the user said yes for the
// folder's project to what the call would send.
Result<std::string> build_project_index(std::string_view folder, std::string_view project_id, bool index_docs);

// Fails, saying in words what the user has to answer and where, when the call would send the
// project's source files (`sends_code`) or its docs (`sends_docs`) without a yes for that.
Result<void> check_upload_consent(shell::UploadConsent const& consent, bool sends_code, bool sends_docs);

// Bytes outside A-Z, a-z, 0-9, "-", "." and "_" as "%" and two upper-case hexadecimal digits.
std::string percent_encode_component(std::string_view text);

// The number of documents the service holds for the project; 0 when that cannot be learnt.
std::uint64_t remote_doc_count(std::string_view project_id);

}

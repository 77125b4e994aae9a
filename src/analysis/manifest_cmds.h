#pragma once

// The project's architecture manifest is kept and read by the coding agent's script: these run its
// "assurance manifest" sub-commands once per request (show, list proposals, confirm one field),
// each within 60 seconds, and hand back the exit code and what it printed.

#include "analysis/analysis_records.h"
#include "base/result.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ostley::analysis {

inline constexpr std::chrono::seconds manifest_time_limit { 60 };

struct ManifestShow { };
struct ManifestProposals { };
struct ManifestConfirm {
    std::string field;
};
using ManifestOp = std::variant<ManifestShow, ManifestProposals, ManifestConfirm>;

// A dotted path of lower-case words: 1 to 64 bytes, at least one ".", each segment a-z and "_".
bool is_manifest_field(std::string_view text);

// The agent runs in the canonical project folder, with the key only when the user is signed in (a
// show runs without it); at the time limit its whole process tree is ended.
Result<ManifestRun> run_manifest_command(std::optional<std::string> const& resource_folder, std::string_view cwd, ManifestOp const& op,
    std::chrono::milliseconds limit = manifest_time_limit);

}

#pragma once

// The user's scanner decisions, `~/.nestrel/ostley/scanners.json`, and the three commands that read
// and change them: install a scanner for the user, skip it, list what was decided.

#include "base/result.h"
#include "tools/scanner_install.h"
#include "tools/scanner_records.h"
#include "tools/streamed_run.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace ostley::tools {

// The decisions file; nothing when the home folder cannot be told (nothing is then read or written).
std::optional<std::filesystem::path> scanner_decisions_path();

// Empty when the file is missing, unreadable or not a valid map.
ScannerDecisions read_scanner_decisions(std::filesystem::path const& file);

// The writer of the decisions file, owned by the application: a decision replaces the scanner's
// earlier one in a read-modify-write that takes turns with every other writer, in this process and
// in others, so two decisions made at once are both kept.
class ScannerDecisionStore {
public:
    Result<void> record_scanner_decision(
        std::filesystem::path const& file, std::string const& name, Decision const& decision);

private:
    std::mutex m_turn;
};

// Milliseconds since 1970, 0 for a clock set before it.
std::uint64_t unix_millis();

// The install environment of one `scanner_install`: commands run on `search_path` with their lines
// pushed to `emit` (and kept in the transcript of their run), the version read afterwards.
InstallEnv scanner_install_env(std::string tool, std::string search_path, LineSink emit);

// "Vemra does not install <name> itself" for a name without a plan.
Result<void> check_scanner_plan(std::string_view tool);

// Installs the scanner and records the decision (a write that fails is reported on standard error
// only); `emit` gets every output line.
Result<Decision> scanner_install(std::string const& tool, ScannerDecisionStore& store, LineSink const& emit);
// Records "skipped by you" with the manual hint; a write that fails is the command's error.
Result<Decision> scanner_skip(std::string const& tool, ScannerDecisionStore& store);
ScannerDecisions scanner_decisions();

}

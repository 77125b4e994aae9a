#pragma once

// The review-blocks gate on the road of every merge: the findings recorded in the task copy's
// `.nestrel/controls/blocks.json`, then the coding agent's "controls check" for the commit. The gate
// passes a commit only when the file holds no finding and the check (when one is installed) cleared
// it with exit code 0.

#include "base/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::orchestration {

// How long the controls check may run before the gate gives up on it.
inline constexpr std::chrono::milliseconds controls_check_limit { 120'000 };

struct ControlsCheckOutput {
    std::int32_t exit_code { 0 };
    std::string out; // standard output; standard error is dropped
};

// Runs the agent's controls check in a folder: its exit code and output, or why it could not run.
using ControlsChecker = std::function<Result<ControlsCheckOutput>(std::string_view root)>;

// Pass, or the refusal the merge returns unchanged.
Result<void> check_review_blocks(std::string_view root, std::string_view commit, ControlsChecker const* checker);

// The text for one finding judged against the commit under review.
std::string block_refusal_text(
    std::string_view finding_id, std::string_view head_sha, std::string_view message, std::string_view commit);

// node with the agent script, "controls", "check", in `root`, with the agent's command-line
// environment; ended (the whole tree) once `limit` has passed, which answers an error.
Result<ControlsCheckOutput> run_controls_check(std::optional<std::string> const& resource_folder, std::string_view root,
    std::chrono::milliseconds limit = controls_check_limit);

// Installs the checker bound to the application's resource folder; the first call wins.
void install_review_blocks_checker(std::optional<std::string> resource_folder);
// Installs any checker (tests); the first installation still wins.
void install_controls_checker(ControlsChecker checker);

// `check_review_blocks` with the installed checker, or none while nothing is installed.
Result<void> review_blocks_gate(std::string_view root, std::string_view commit);

namespace detail {
    // Empties the checker cell (tests only).
    void reset_controls_checker();
}

}

#pragma once

// The user's confirmation of a project's gates file. The file lives in the repository, where the
// coding agent can write it, so the shell commands it names run only once the user has seen and
// confirmed that exact content: the confirmation holds the file's SHA-256, and any change to the
// file asks again. Confirmations are kept in `~/.nestrel/ostley/confirmed-gates.json`, by project
// folder (a task copy counts as its project), the last few contents of each.

#include "base/result.h"
#include "orchestration/gate_records.h"

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::orchestration {

// The marker the page recognises in a refusal: it then shows the file's commands and asks.
inline constexpr std::string_view gates_unconfirmed_marker = "E_GATES_UNCONFIRMED";
inline constexpr std::size_t confirmed_gates_per_folder = 20;

// The shell commands of the file's gate entries (their `command` texts), in order, once each; none
// for a text that is empty, not JSON or has no `gates` array.
std::vector<std::string> gates_file_commands(std::string_view text);

// The folder confirmations are kept under: the project of a task copy or flow folder, else the
// folder itself (canonical when it exists).
std::string gates_folder_key(std::string const& cwd);

std::optional<std::filesystem::path> confirmed_gates_path();

// The gates file of `cwd` with its hash and whether that content is confirmed.
GatesConfirmation gates_confirmation(std::string const& cwd);

// Refuses, with the marker, a shell command that the gates file of `cwd` names while that content is
// not confirmed. A command the file does not name (a built-in gate, the user's own) passes.
Result<void> check_gate_command(std::string const& cwd, std::string_view command);

// The application's writer of the confirmations file.
class GateConfirmations {
public:
    // Confirms the gates file of `cwd` when its content still has the hash the user was shown.
    Result<void> confirm_gates(std::string const& cwd, std::string const& sha256);

private:
    std::mutex m_turn;
};

}

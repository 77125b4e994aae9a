#pragma once

// One own session's conversation as role-and-text entries, moving session files to the recycle bin,
// and whether a session can be resumed with the agent's own conversation.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::sessions {

// The compact JSON text of the session's entries {role, text}, in message order, texts redacted;
// messages without a string role or with only white space for text are left out. "[]" when the id
// names no readable session (an id holding "/", "\", ":" or ".." is refused without a look).
std::string read_session_transcript(std::filesystem::path const& folder, std::string_view id);
// The body of `agent_session_transcript`: the same in the agent's sessions folder.
std::string agent_session_transcript(std::string_view id);

// Moves each named session file (not its lock file) to the recycle bin; ids other than ASCII
// letters, digits, "-" and "_", missing files, links and folders are skipped. Answers how many went.
std::uint64_t delete_agent_session_files(std::vector<std::string> const& ids);

// Whether the session file parses, names itself by the same id and holds a message list.
bool is_session_resumable(std::string_view id);

}

#pragma once

// The mark a run leaves in its task's log before the agent starts (one `ostley_run` line saying
// whether it is the first run or a continuation, and at which line it begins), and the agent's first
// input: the prompt with the attachments staged into the workspace.

#include "base/result.h"
#include "sessions/agent_message_records.h"
#include "tasks/task_args_records.h"
#include "tasks/task_event_records.h"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace ostley::tasks {

struct LogMark {
    std::uint64_t size { 0 }; // bytes before the record: where the run's tail begins
    std::uint64_t lines { 0 }; // complete lines before the record: the record's own seq
};

// The LF-terminated lines within the first `limit` bytes; counting stops at a last line without LF
// or a read error; 0 when the file cannot be opened.
std::uint64_t count_complete_lines(std::filesystem::path const& file, std::uint64_t limit);

// Ends a last unfinished line, measures the log, then appends the record. Never fails: a record
// that cannot be written is reported on standard error and the measures still come back.
LogMark write_run_boundary(std::filesystem::path const& log);
Result<void> append_run_boundary(std::filesystem::path const& log, std::uint64_t line_count);

// Appends the text and LF, creating the file (not its folder) when missing.
Result<void> append_text_line(std::filesystem::path const& file, std::string_view text);

// Nothing is staged for a spec without attachments or one that resumes a session.
Result<std::vector<StagedAttachment>> stage_task_attachments(TaskSpec const& spec, std::filesystem::path const& workspace);

// The staged files as a message to the agent names them.
std::vector<sessions::agent_message::Attachment> agent_attachments(std::vector<StagedAttachment> const& staged);
// {"attachments":[…],"text":…,"type":"message"}; no `attachments` key without staged files.
sessions::AgentMessage first_agent_message(std::string_view prompt, std::vector<StagedAttachment> const& staged);

}

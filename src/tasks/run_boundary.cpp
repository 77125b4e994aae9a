/*
 * Prepares what a run needs before its agent starts: a boundary line in the task's log, and the
 * first message with its staged attachments. write_run_boundary closes the log's last line,
 * measures the file and then appends the record, so the returned LogMark describes the log just
 * before that record. The attachment functions work in a chain: staging yields the files, and
 * first_agent_message names them in the message.
 */
#include "tasks/run_boundary.h"

#include "platform/folder.h"
#include "platform/regular_files.h"
#include "tasks/attachments.h"
#include "tasks/task_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace ostley::tasks {

// Reads in chunks of at most 262,144 bytes and never past `limit`: with a limit of 300,000 the
// second request is for 37,856 bytes at most. Bytes appended to a growing file after it was
// measured are therefore not counted.
std::uint64_t count_complete_lines(std::filesystem::path const& file, std::uint64_t limit)
{
    auto fd = platform::open_path(file);
    if (!fd)
        return 0;
    std::vector<char> buffer(262'144);
    std::uint64_t lines = 0;
    std::uint64_t read_so_far = 0;
    while (read_so_far < limit) {
        auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - read_so_far));
        auto got = platform::read_some(*fd, buffer.data(), want);
        if (!got || *got == 0)
            break;
        lines += static_cast<std::uint64_t>(std::count(buffer.data(), buffer.data() + *got, '\n'));
        read_so_far += *got;
    }
    return lines;
}

Result<void> append_text_line(std::filesystem::path const& file, std::string_view text)
{
    auto folder = platform::Folder::open(file.parent_path());
    if (!folder)
        return fail(folder.error().text);
    auto fd = folder->open_append(file.filename().string(), 0600);
    if (!fd)
        return fail(fd.error().text);
    // Text and LF go out in one buffer, so the line's ending is not left to a second call.
    std::string bytes(text);
    bytes.push_back('\n');
    if (auto written = platform::write_all(*fd, bytes); !written)
        return fail(written.error().text);
    return {};
}

Result<void> append_run_boundary(std::filesystem::path const& log, std::uint64_t line_count)
{
    // append_text_line opens the parent folder and fails without it, so the folder is made first.
    if (auto made = platform::make_folders(log.parent_path()); !made)
        return fail(made.error().text);
    // A log of three complete lines gets "continue" with seq 3; an empty or unreadable one counts
    // zero lines and gets "launch" with seq 0.
    auto reason = line_count > 0 ? "continue" : "launch";
    return append_text_line(log, fmt::format(R"({{"type":"ostley_run","reason":"{}","seq":{}}})", reason, line_count));
}

LogMark write_run_boundary(std::filesystem::path const& log)
{
    (void)terminate_log_line(log);
    // Measured after the last line was ended, so that an LF added there is part of `size`, and
    // before the record is appended, so that the record is not.
    auto status = platform::path_status(log);
    LogMark mark;
    mark.size = status && status->kind == platform::EntryKind::File ? status->size : 0;
    mark.lines = count_complete_lines(log, mark.size);
    if (auto written = append_run_boundary(log, mark.lines); !written)
        fmt::print(stderr, "ostley: run boundary not written: {}\n", written.error().message);
    return mark;
}

Result<std::vector<StagedAttachment>> stage_task_attachments(TaskSpec const& spec, std::filesystem::path const& workspace)
{
    if (spec.attachments.empty() || spec.resume_id)
        return std::vector<StagedAttachment> {};
    return stage_attachments(workspace, spec.task_id, spec.attachments);
}

std::vector<sessions::agent_message::Attachment> agent_attachments(std::vector<StagedAttachment> const& staged)
{
    std::vector<sessions::agent_message::Attachment> named;
    named.reserve(staged.size());
    for (auto const& file : staged)
        named.push_back({ .attachment_class = file.attachment_class, .mime = file.mime, .name = file.name, .path = file.path });
    return named;
}

sessions::AgentMessage first_agent_message(std::string_view prompt, std::vector<StagedAttachment> const& staged)
{
    sessions::agent_message::Message message { .text = std::string(prompt) };
    if (!staged.empty())
        message.attachments = agent_attachments(staged);
    return message;
}

}

#include "tasks/run_boundary.h"

#include "platform/fd.h"
#include "tasks/attachments.h"
#include "tasks/task_files.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <vector>

namespace ostley::tasks {

std::uint64_t count_complete_lines(std::filesystem::path const& file, std::uint64_t limit)
{
    platform::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return 0;
    std::vector<char> buffer(262'144);
    std::uint64_t lines = 0;
    std::uint64_t read_so_far = 0;
    while (read_so_far < limit) {
        auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - read_so_far));
        auto got = ::read(fd.get(), buffer.data(), want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i)
            lines += buffer[static_cast<std::size_t>(i)] == '\n';
        read_so_far += static_cast<std::uint64_t>(got);
    }
    return lines;
}

Result<void> append_text_line(std::filesystem::path const& file, std::string_view text)
{
    platform::Fd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!fd)
        return fail(std::strerror(errno));
    std::string bytes(text);
    bytes.push_back('\n');
    std::string_view rest(bytes);
    while (!rest.empty()) {
        auto wrote = ::write(fd.get(), rest.data(), rest.size());
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return fail(std::strerror(errno));
        rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return {};
}

Result<void> append_run_boundary(std::filesystem::path const& log, std::uint64_t line_count)
{
    std::error_code error;
    std::filesystem::create_directories(log.parent_path(), error);
    if (error)
        return fail(error.message());
    auto reason = line_count > 0 ? "continue" : "launch";
    return append_text_line(log, fmt::format(R"({{"type":"ostley_run","reason":"{}","seq":{}}})", reason, line_count));
}

LogMark write_run_boundary(std::filesystem::path const& log)
{
    (void)terminate_log_line(log);
    std::error_code error;
    auto size = std::filesystem::file_size(log, error);
    LogMark mark;
    mark.size = error ? 0 : size;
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

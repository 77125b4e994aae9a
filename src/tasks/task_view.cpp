/*
 * Picks the log file and read limit for a task, feeds the log line by line into a fresh
 * TaskViewState and turns the items that survive into the result. task_view joins the two halves:
 * choose_view_source fixes the limits, then build_task_view opens and reads the file. Lines must
 * go through in log order, because process_view_line numbers them by counting its own calls.
 */
#include "tasks/task_view.h"

#include "platform/folder.h"
#include "platform/regular_files.h"
#include "tasks/task_files.h"
#include "tasks/task_ids.h"
#include "tasks/task_runtime.h"
#include "tasks/view_lines.h"
#include "tools/text.h"

#include <memory>

namespace ostley::tasks {

namespace {

    void hand_line(TaskViewState& state, std::string_view bytes)
    {
        // The whole run of trailing CR and LF goes, so "abc\r\n" gives "abc". A blank line ends up
        // empty but is still handed on; skipping it would shift the number of every later line.
        while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r'))
            bytes.remove_suffix(1);
        process_view_line(state, tools::decode_utf8_lossy(bytes));
    }

    // Lines end at each LF. Reading stops at the line limit, at the byte limit (a last line without
    // LF counts either way), at the end of the file or at a read error.
    void read_lines(platform::Fd const& fd, ViewSource const& source, TaskViewState& state)
    {
        auto buffer = std::make_unique<char[]>(view_read_buffer);
        std::string pending;
        std::uint64_t lines = 0;
        std::uint64_t bytes_read = 0;
        auto more_lines = [&] { return !source.line_limit || lines < *source.line_limit; };
        while (more_lines()) {
            auto want = view_read_buffer;
            // bytes_read never passes the limit, so the subtraction cannot wrap. With a limit of
            // 300000, full reads ask for 262144, then 37856, then 0, which ends the loop.
            if (source.byte_limit)
                want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *source.byte_limit - bytes_read));
            if (want == 0)
                break;
            auto got = platform::read_some(fd, buffer.get(), want);
            if (!got || *got == 0)
                break;
            bytes_read += *got;
            std::string_view chunk(buffer.get(), *got);
            while (!chunk.empty() && more_lines()) {
                auto end = chunk.find('\n');
                if (end == std::string_view::npos) {
                    pending += chunk;
                    break;
                }
                // A line is gathered in pending over as many reads as it takes, so a UTF-8
                // character split at the buffer's edge is whole again before hand_line decodes it.
                pending += chunk.substr(0, end + 1);
                chunk.remove_prefix(end + 1);
                hand_line(state, pending);
                pending.clear();
                ++lines;
            }
        }
        if (!pending.empty() && more_lines())
            hand_line(state, pending);
    }

    TaskViewResult assemble(TaskViewState const& state)
    {
        TaskViewResult result;
        for (auto const& item : state.items) {
            if (item.kind == ViewItem::Kind::Removed)
                continue;
            // Text items hold plain text so that fragments can be appended to them; they become
            // JSON only here.
            result.lines.push_back(item.kind == ViewItem::Kind::Text ? text_view_line(item.text) : item.text);
            result.seqs.push_back(item.seq);
        }
        result.next_seq = state.line_counter;
        return result;
    }

}

std::optional<ViewSource> choose_view_source(TaskRuntime& runtime, std::string_view task_id)
{
    auto folder = tasks_folder();
    if (!folder || !valid_task_id(task_id))
        return std::nullopt;
    auto log = task_file_paths(*folder, task_id).log;
    if (auto running = runtime.registry.get(task_id))
        return ViewSource { running->log_path.value_or(log), running->next_seq, std::nullopt };
    if (runtime.live_tasks.viewable(task_id).value_or(false)) {
        auto status = platform::path_status(log);
        // The size is taken now, so bytes appended later are not read. A log that is missing or
        // not a regular file gets limit 0 and thus an empty view.
        return ViewSource { log, std::nullopt, status && status->kind == platform::EntryKind::File ? status->size : 0 };
    }
    return std::nullopt;
}

TaskViewResult build_task_view(ViewSource const& source)
{
    auto state = new_view_state();
    if (auto file = platform::open_path(source.file))
        read_lines(*file, source, state);
    return assemble(state);
}

std::optional<TaskViewResult> task_view(TaskRuntime& runtime, std::string_view task_id)
{
    auto source = choose_view_source(runtime, task_id);
    if (!source)
        return std::nullopt;
    return build_task_view(*source);
}

}

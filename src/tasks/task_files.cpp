/*
 * Names a task's files from its id, passes its exit code through one of them, and clears the task
 * away at the end. The path helper puts the id into file names unchecked, so the removal tests the
 * id before it builds a path or a window label.
 */
#include "tasks/task_files.h"

#include "platform/atomic_write.h"
#include "platform/folder.h"
#include "platform/known_folders.h"
#include "base/unicode_text.h"
#include "platform/read_file.h"
#include "tasks/copy_trash.h"
#include "tasks/live_task.h"
#include "tasks/task_runtime.h"
#include "tasks/task_event_records.h"
#include "tasks/task_ids.h"

#include <fmt/format.h>

#include <charconv>
#include <mutex>

namespace ostley::tasks {

Result<std::filesystem::path> tasks_folder()
{
    return TRY(platform::ostley_home()) / "tasks";
}

TaskFiles task_file_paths(std::filesystem::path const& folder, std::string_view task_id)
{
    auto named = [&](std::string_view suffix) { return folder / fmt::format("{}{}", task_id, suffix); };
    return TaskFiles { named(".log"), named(".exit"), named(".in") };
}

void remove_task_files(TaskFiles const& files)
{
    for (auto const* file : { &files.log, &files.exit, &files.in })
        (void)platform::remove_path(*file);
}

Result<void> terminate_log_line(std::filesystem::path const& log)
{
    // A log that cannot be opened counts as having no line to end, which is success and not an
    // error.
    auto file = platform::open_path(log);
    if (!file)
        return {};
    auto info = platform::status_of(file->get());
    if (!info)
        return fail("the task log's status could not be read");
    // An empty log has no last byte, so size - 1 below would not be a valid offset.
    if (info->size == 0)
        return {};
    auto last = platform::read_at(*file, info->size - 1, 1);
    // The read handle is given up here; the newline goes through a second handle, opened for
    // appending.
    file->reset();
    if (!last || last->size() != 1 || *last == "\n")
        return {};
    auto folder = platform::Folder::open(log.parent_path());
    if (!folder)
        return fail(folder.error().text);
    auto out = folder->open_append(log.filename().string(), 0600);
    if (!out)
        return fail(out.error().text);
    if (auto wrote = platform::write_all(*out, "\n"); !wrote)
        return fail(wrote.error().text);
    return {};
}

Result<void> write_task_exit_code(TaskFiles const& files, std::int32_t code)
{
    return write_atomic(files.exit, fmt::format("{}\n", code));
}

std::optional<std::int32_t> read_task_exit_code(TaskFiles const& files)
{
    auto read = platform::read_whole_file(files.exit.string());
    if (!read)
        return std::nullopt;
    auto const& text = *read;
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_space(text[begin]))
        ++begin;
    while (end > begin && is_space(text[end - 1]))
        --end;
    std::string_view number(text.data() + begin, end - begin);
    // from_chars accepts a leading minus but no plus, so "+7" is cut to "7" first.
    if (number.starts_with('+'))
        number.remove_prefix(1);
    std::int32_t code = 0;
    auto [at, error] = std::from_chars(number.data(), number.data() + number.size(), code);
    // Parsing must use up the whole trimmed text: " 12\n" gives 12, while "12x" stops at the x and
    // "3000000000" is out of range, so both give nothing.
    if (number.empty() || error != std::errc {} || at != number.data() + number.size())
        return std::nullopt;
    return code;
}

void remove_task(platform::WebviewShell& app, std::string_view task_id, TaskStatus final_status)
{
    task_runtime(app).live_tasks.remove(task_id);
    auto trash = app.state().get<CopyTrash>();
    bool held = trash && trash->holds_task(task_id);
    // A merged task keeps its files, and so does a discarded one the trash still holds. Without a
    // managed CopyTrash nothing counts as held.
    if (final_status == TaskStatus::Discarded && !held && valid_task_id(task_id)) {
        if (auto folder = tasks_folder())
            remove_task_files(task_file_paths(*folder, task_id));
    }
    if (valid_task_id(task_id)) {
        auto label = fmt::format("task-{}", task_id);
        if (app.has_window(label))
            (void)app.close_window(label);
    }
    // The event goes out even when the id failed the check or there was no file or window to
    // remove.
    app.emit("task-removed", json::to_compact(TaskRemovedEvent { std::string(task_id) }));
}

}

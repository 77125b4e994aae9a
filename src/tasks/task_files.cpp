#include "tasks/task_files.h"

#include "platform/atomic_write.h"
#include "platform/known_folders.h"
#include "shell/unicode_text.h"
#include "tasks/live_task.h"
#include "tasks/live_tasks.h"
#include "tasks/task_event_records.h"
#include "tasks/task_ids.h"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace ostley::tasks {

namespace {

    std::mutex& trash_check_mutex()
    {
        static std::mutex m;
        return m;
    }
    std::function<bool(std::string_view)>& trash_check()
    {
        static std::function<bool(std::string_view)> check;
        return check;
    }

    bool pending_trash_holds_task(std::string_view task_id)
    {
        std::lock_guard lock(trash_check_mutex());
        return trash_check() && trash_check()(task_id);
    }

    std::string errno_text(int error) { return std::strerror(error); }

}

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
    std::error_code ignored;
    std::filesystem::remove(files.log, ignored);
    std::filesystem::remove(files.exit, ignored);
    std::filesystem::remove(files.in, ignored);
}

Result<void> terminate_log_line(std::filesystem::path const& log)
{
    int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        int error = errno;
        ::close(fd);
        return fail(errno_text(error));
    }
    if (info.st_size == 0) {
        ::close(fd);
        return {};
    }
    char last = 0;
    auto got = ::pread(fd, &last, 1, info.st_size - 1);
    ::close(fd);
    if (got != 1 || last == '\n')
        return {};
    int out = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (out < 0)
        return fail(errno_text(errno));
    auto wrote = ::write(out, "\n", 1);
    int error = errno;
    ::close(out);
    if (wrote != 1)
        return fail(errno_text(error));
    return {};
}

Result<void> write_task_exit_code(TaskFiles const& files, std::int32_t code)
{
    return write_atomic(files.exit, fmt::format("{}\n", code));
}

std::optional<std::int32_t> read_task_exit_code(TaskFiles const& files)
{
    auto read = shell::read_whole_file(files.exit.string());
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
    if (number.starts_with('+'))
        number.remove_prefix(1);
    std::int32_t code = 0;
    auto [at, error] = std::from_chars(number.data(), number.data() + number.size(), code);
    if (number.empty() || error != std::errc {} || at != number.data() + number.size())
        return std::nullopt;
    return code;
}

std::filesystem::path task_meta_path(std::filesystem::path const& worktree)
{
    auto text = worktree.native();
    while (!text.empty() && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    return std::filesystem::path(text + ".task.json");
}

std::optional<worktrees::TaskMeta> read_task_meta(std::filesystem::path const& worktree)
{
    std::ifstream in(task_meta_path(worktree), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    auto meta = json::from_text<worktrees::TaskMeta>(text.str());
    if (!meta)
        return std::nullopt;
    return std::move(*meta);
}

Result<void> store_task_meta(std::filesystem::path const& worktree, worktrees::TaskMeta const& meta)
{
    return write_atomic(task_meta_path(worktree), json::to_pretty(meta));
}

std::string first_characters(std::string_view text, std::size_t count)
{
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return std::string(text.substr(0, at));
}

void write_task_meta(std::filesystem::path const& worktree, std::string_view task_id, std::string_view prompt)
{
    worktrees::TaskMeta meta { std::string(task_id), first_characters(prompt, 2000), "running", std::nullopt, unix_seconds_now() };
    (void)store_task_meta(worktree, meta);
}

void mark_task_meta_running(std::filesystem::path const& worktree)
{
    auto meta = read_task_meta(worktree);
    if (!meta)
        return;
    meta->status = "running";
    meta->tests_passed.reset();
    meta->updated = unix_seconds_now();
    (void)store_task_meta(worktree, *meta);
}

std::string_view task_meta_status(std::int32_t exit_code)
{
    if (exit_code == 0)
        return "done";
    if (exit_code == 3)
        return "incomplete";
    if (exit_code == 75 || (exit_code >= 129 && exit_code <= 159))
        return "paused";
    if (exit_code == -1)
        return "cancelled";
    return "failed";
}

void finish_task_meta(std::filesystem::path const& worktree, std::int32_t exit_code)
{
    auto meta = read_task_meta(worktree);
    if (!meta)
        return;
    meta->status = std::string(task_meta_status(exit_code));
    meta->updated = unix_seconds_now();
    (void)store_task_meta(worktree, *meta);
}

void set_pending_trash_check(std::function<bool(std::string_view task_id)> check)
{
    std::lock_guard lock(trash_check_mutex());
    trash_check() = std::move(check);
}

void remove_task(platform::WebviewShell& app, std::string_view task_id, TaskStatus final_status)
{
    live_task_remove(task_id);
    bool held = pending_trash_holds_task(task_id);
    if (final_status == TaskStatus::Discarded && !held && valid_task_id(task_id)) {
        if (auto folder = tasks_folder())
            remove_task_files(task_file_paths(*folder, task_id));
    }
    if (valid_task_id(task_id)) {
        auto label = fmt::format("task-{}", task_id);
        if (app.has_window(label))
            (void)app.close_window(label);
    }
    app.emit("task-removed", json::to_compact(TaskRemovedEvent { std::string(task_id) }));
}

}

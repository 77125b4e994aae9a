#include "orchestration/lane_controls.h"

#include "orchestration/agent_folders.h"
#include "orchestration/run_ids.h"
#include "platform/fd.h"
#include "platform/system_error.h"
#include "json/value.h"
#include "json/writer.h"

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostley::orchestration {

namespace {

    // The entry `name` in the open folder, refused when it is a link; nothing when it is missing.
    Result<bool> present_and_real(int folder, std::string const& name)
    {
        struct stat info { };
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (S_ISLNK(info.st_mode))
            return fail(fmt::format("refused: {} is a symlink", name));
        return true;
    }

}

Result<void> append_run_command(std::string_view command, std::string const& cwd, std::string const& run_id,
    std::optional<std::string> const& lane_id)
{
    if (!is_run_id(run_id))
        return fail(fmt::format("invalid run id: {}", run_id));
    if (lane_id && !is_run_id(*lane_id))
        return fail(fmt::format("invalid lane id: {}", *lane_id));
    auto root = TRY(canonical_folder(cwd));

    platform::Fd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return fail(platform::system_error_text(errno));
    for (auto const& name : { std::string(".nestrel"), std::string("runs"), run_id }) {
        if (!TRY(present_and_real(folder.get(), name)))
            return fail(fmt::format("{}: not found", name));
        // O_NOFOLLOW again: a link swapped in after the check is refused here too.
        platform::Fd next(::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next)
            return fail(
                errno == ELOOP ? fmt::format("refused: {} is a symlink", name) : platform::system_error_text(errno));
        folder = std::move(next);
    }
    TRY(present_and_real(folder.get(), "commands.jsonl"));
    // Non-blocking, so that a FIFO planted there cannot hold the command thread.
    platform::Fd journal(::openat(
        folder.get(), "commands.jsonl", O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!journal)
        return fail(errno == ELOOP ? "refused: commands.jsonl is a symlink" : platform::system_error_text(errno));
    struct stat info { };
    if (::fstat(journal.get(), &info) != 0)
        return fail(platform::system_error_text(errno));
    if (!S_ISREG(info.st_mode))
        return fail("commands.jsonl is not a regular file");

    // Written by hand to keep the journal's key order (cmd, lane_id, run_id) whatever is added later.
    std::string line = "{\"cmd\":";
    json::append_escaped(line, command);
    if (lane_id) {
        line += ",\"lane_id\":";
        json::append_escaped(line, *lane_id);
    }
    line += ",\"run_id\":";
    json::append_escaped(line, run_id);
    line += "}\n";
    // One write: in append mode the whole line lands at the end at once, never split by another writer.
    ssize_t written;
    do {
        written = ::write(journal.get(), line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0)
        return fail(platform::system_error_text(errno));
    if (std::size_t(written) != line.size())
        return fail("the command was only partly written to commands.jsonl");
    return {};
}

}

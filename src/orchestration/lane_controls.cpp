#include "orchestration/lane_controls.h"

#include "orchestration/agent_folders.h"
#include "orchestration/run_ids.h"
#include "platform/folder.h"
#include "platform/system_error.h"
#include "json/value.h"
#include "json/writer.h"

#include <fmt/format.h>

#include <cerrno>

namespace ostley::orchestration {

Result<void> append_run_command(std::string_view command, std::string const& cwd, std::string const& run_id,
    std::optional<std::string> const& lane_id)
{
    if (!is_run_id(run_id))
        return fail(fmt::format("invalid run id: {}", run_id));
    if (lane_id && !is_run_id(*lane_id))
        return fail(fmt::format("invalid lane id: {}", *lane_id));
    auto root = TRY(canonical_folder(cwd));

    auto opened = platform::Folder::open(root);
    if (!opened)
        return fail(opened.error().text);
    auto folder = std::move(*opened);
    for (auto const& name : { std::string(".nestrel"), std::string("runs"), run_id }) {
        auto status = folder.status(name);
        if (!status)
            return fail(fmt::format("{}: not found", name));
        // open_folder refuses a link, also one swapped in after the look.
        auto next = folder.open_folder(name);
        if (!next && next.error().failure == platform::FileFailure::Link)
            return fail(fmt::format("refused: {} is a symlink", name));
        if (!next)
            return fail(next.error().text);
        folder = std::move(*next);
    }
    // Non-blocking, so that a FIFO planted there cannot hold the command thread.
    auto journal = folder.open_append("commands.jsonl");
    if (!journal && journal.error().failure == platform::FileFailure::Link)
        return fail("refused: commands.jsonl is a symlink");
    if (!journal && journal.error().failure == platform::FileFailure::NotFile)
        return fail("commands.jsonl is not a regular file");
    if (!journal)
        return fail(journal.error().text);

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
    auto written = platform::write_all(*journal, line);
    if (!written)
        return fail(written.error().text);
    return {};
}

}

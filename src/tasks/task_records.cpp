/*
 * Loads and saves the task manifest and maps an agent's pause word to its enum value. Loading
 * reports no error: a caller gets an empty manifest whether the file is absent or unusable.
 */
#include "tasks/task_records.h"

#include "platform/atomic_write.h"
#include "platform/folder.h"
#include "platform/read_file.h"

#include <fmt/format.h>


namespace ostley::tasks {

namespace {

    void move_aside(std::filesystem::path const& path, std::uint64_t now_seconds)
    {
        auto aside = path;
        // Appends to the file name, where /= would add a path component; the rename's result is
        // ignored.
        aside += fmt::format(".bad-{}", now_seconds);
        (void)platform::rename_path(path, aside);
    }

}

Manifest load_manifest(std::filesystem::path const& path, std::uint64_t now_seconds)
{
    if (!platform::path_status(path))
        return {};
    auto text = platform::read_whole_file(path);
    if (!text) {
        move_aside(path, now_seconds);
        return {};
    }
    auto manifest = json::from_text<Manifest>(*text);
    // The parse result is tested first, since the version can be read only from a parsed manifest.
    if (!manifest || manifest->version != 1) {
        move_aside(path, now_seconds);
        return {};
    }
    return std::move(*manifest);
}

Result<void> save_manifest(std::filesystem::path const& path, Manifest const& manifest)
{
    return write_atomic(path, json::to_pretty(manifest));
}

std::optional<PauseCause> pause_cause_of(json::Value const& cause)
{
    if (!cause.is_string())
        return std::nullopt;
    // Uses the table that also describes the JSON form, so a word added there is accepted here
    // too.
    for (auto const& w : json::Describe<PauseCause>::words) {
        if (w.word == cause.as_string())
            return w.value;
    }
    return std::nullopt;
}

std::optional<PauseCause> agent_pause_cause(json::Value const& line)
{
    auto const* cause = line.find("cause");
    return cause ? pause_cause_of(*cause) : std::nullopt;
}

}

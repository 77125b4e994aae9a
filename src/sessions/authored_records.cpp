/*
 * Turns the paths a session wrote into its JSON record, replacing that session's earlier file.
 */
#include "sessions/authored_records.h"

#include "platform/atomic_write.h"
#include "sessions/session_id.h"

#include <algorithm>

namespace ostley::sessions {

namespace {

    constexpr std::size_t max_written = 500;

}

Result<void> save_authored_record(
    std::filesystem::path const& authored_folder, std::string_view session_id, std::vector<std::string> const& paths)
{
    // The id becomes the file name, so it is checked before any path is built from it.
    if (!is_session_id(session_id))
        return fail("invalid session id");
    Record record;
    for (auto const& path : paths) {
        // The cap counts kept paths, not given ones: with 200 absolute paths followed by 600
        // relative ones, the first 500 relative ones are stored.
        if (record.written.size() == max_written)
            break;
        if (!path.starts_with('/'))
            record.written.push_back(path);
    }
    return write_atomic(authored_folder / (std::string(session_id) + ".json"), json::to_compact(record));
}

}

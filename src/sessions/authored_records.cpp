#include "sessions/authored_records.h"

#include "platform/atomic_write.h"

#include <algorithm>

namespace ostley::sessions {

namespace {

    constexpr std::size_t max_written = 500;

    bool is_session_id(std::string_view id)
    {
        auto allowed = [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        };
        return !id.empty() && id.size() <= 128 && std::ranges::all_of(id, allowed);
    }

}

Result<void> save_authored_record(
    std::filesystem::path const& authored_folder, std::string_view session_id, std::vector<std::string> const& paths)
{
    if (!is_session_id(session_id))
        return fail("invalid session id");
    Record record;
    for (auto const& path : paths) {
        if (record.written.size() == max_written)
            break;
        if (!path.starts_with('/'))
            record.written.push_back(path);
    }
    return write_atomic(authored_folder / (std::string(session_id) + ".json"), json::to_compact(record));
}

}

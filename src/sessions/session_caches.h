#pragma once

// What the session readers remember of the other tools' transcripts between calls, kept by the
// application for as long as it runs: each answer under the file's path, valid while the file's
// modification time and size stay those it was computed for. The lock is held only to look up or
// store, never while a file is read, so calls that run at once read their files side by side.

#include "base/worker_pool.h"
#include "json/value.h"
#include "platform/processors.h"
#include "platform/regular_files.h"
#include "sessions/line_reader.h"
#include "sessions/history_records.h"

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace ostley::sessions {

template<typename Answer>
class StampCache {
public:
    std::optional<Answer> find(std::string const& path, platform::FileStamp stamp) const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_entries.find(path);
        if (it == m_entries.end() || it->second.stamp.modified_ms != stamp.modified_ms || it->second.stamp.size != stamp.size)
            return std::nullopt;
        return it->second.answer;
    }

    void store(std::string const& path, platform::FileStamp stamp, Answer answer)
    {
        std::lock_guard lock(m_mutex);
        m_entries.insert_or_assign(path, Entry { stamp, std::move(answer) });
    }

private:
    struct Entry {
        platform::FileStamp stamp;
        Answer answer;
    };
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
};

// One own session file's summary, as the session list writes it, with the time it sorts by.
struct OwnSummary {
    std::int64_t updated { 0 };
    json::Value summary;
};

// The caches: the Claude Code sessions listed for a folder, and for the merged history the test
// whether a Claude Code transcript is the user's own session, the history entry of each transcript
// (nothing when it gave none) and the summary of each own session file (nothing when it gave none;
// a session in the middle of a turn is not kept, since its status follows its lock file). Beside
// them, the threads the readers read and walk on and their line buffers, kept from one wave of reads
// to the next.
struct SessionCaches {
    StampCache<std::optional<ExternalSessionRef>> claude_summaries;
    StampCache<bool> user_sessions;
    StampCache<std::optional<ExternalSession>> history_items;
    StampCache<std::optional<OwnSummary>> own_summaries;
    // The two outside sources are read side by side, each spreading its files over the pool: its
    // threads, as many as the processors, are shared between them.
    WorkerPool workers { platform::usable_processors() };
    LineBufferShelf line_buffers;
};

}

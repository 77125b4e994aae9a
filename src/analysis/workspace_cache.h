#pragma once

// What the workspace map remembers between two scans of the same repositories, so that a second map
// of an unchanged workspace reads no file again: the newline count of each source file, valid while
// the file's inode, size and modification time stay the same, and a repository's branch and last
// commit, valid while its HEAD, reflog and refs are unchanged. A changed file is simply read again;
// the cache never changes an answer, only how fast it comes.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostley::analysis {

struct FileStampKey {
    std::uint64_t inode { 0 };
    std::uint64_t size { 0 };
    std::int64_t mtime_ns { 0 };
    bool operator==(FileStampKey const&) const = default;
};

struct CountedFile {
    FileStampKey stamp;
    std::uint64_t newlines { 0 };
};

// Newline counts by path relative to the repository.
using LineCounts = std::map<std::string, CountedFile>;

struct RepoCache {
    std::mutex mutex; // one scan of the repository at a time
    LineCounts lines;
    std::vector<std::optional<FileStampKey>> git_stamp; // of HEAD, the reflog, packed-refs and HEAD's ref
    std::optional<std::string> branch;
    std::optional<std::pair<std::string, std::string>> last_commit; // date, author
    bool git_known { false };
};

class WorkspaceScanCache {
public:
    // The entry of one repository folder; made on first use.
    std::shared_ptr<RepoCache> repository(std::string const& path);

private:
    static constexpr std::size_t m_repository_limit = 240;
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<RepoCache>> m_repositories;
};

}

#include "analysis/workspace_cache.h"

namespace ostley::analysis {

std::shared_ptr<RepoCache> WorkspaceScanCache::repository(std::string const& path)
{
    std::lock_guard lock(m_mutex);
    auto it = m_repositories.find(path);
    if (it != m_repositories.end())
        return it->second;
    // Many workspaces mapped in one session: start afresh rather than grow without end.
    if (m_repositories.size() >= m_repository_limit)
        m_repositories.clear();
    auto entry = std::make_shared<RepoCache>();
    m_repositories.emplace(path, entry);
    return entry;
}

}

#include "hygiene/daily.h"

#include "hygiene/hygiene_pass.h"
#include "platform/folder.h"
#include "shell/projects_store.h"
#include "worktrees/clone_leftovers.h"

#include <pthread.h>

namespace ostley::hygiene {

void hygiene_pass_for_repo(std::vector<std::string> const& folders, InUseSnapshot const& snapshot,
    std::function<CleanupContext()> const& make_context)
{
    for (auto const& folder : folders) {
        if (folder.empty() || !platform::path_status(std::filesystem::path(folder) / ".git", platform::Links::NoFollow))
            continue;
        auto context = make_context();
        (void)hygiene_pass(folder, snapshot, context);
        if (context.cancelled && context.cancelled())
            return;
    }
}

DailyHygiene::~DailyHygiene()
{
    stop();
}

void DailyHygiene::start()
{
    std::lock_guard lock(m_mutex);
    if (m_started)
        return;
    m_started = true;
    m_thread = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "vemra-hygiene");
        run();
    });
}

void DailyHygiene::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

unsigned DailyHygiene::cycles() const
{
    std::lock_guard lock(m_mutex);
    return m_cycles;
}

bool DailyHygiene::sleep_for(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, duration, [this] { return m_stopping; });
}

bool DailyHygiene::stopping() const
{
    std::lock_guard lock(m_mutex);
    return m_stopping;
}

void DailyHygiene::run()
{
    auto wait = m_timing.first_wait;
    while (sleep_for(wait)) {
        // Without a home folder there are no registered projects to look at: nothing falls back to
        // the shared temporary folder.
        std::vector<std::string> folders;
        for (auto const& project : shell::load_projects())
            folders.push_back(project.local_path);
        auto snapshot = in_use_snapshot(m_runtime->live_tasks, *m_windows);
        hygiene_pass_for_repo(folders, snapshot, [this] {
            auto context = cleanup_context(std::nullopt);
            context.cancelled = [this] { return stopping(); };
            return context;
        });
        // Clones a kill cut short leave their fresh folders beside where the project was to go.
        (void)worktrees::remove_clone_leftovers(std::nullopt);
        {
            std::lock_guard lock(m_mutex);
            ++m_cycles;
        }
        wait = m_timing.between;
    }
}

}

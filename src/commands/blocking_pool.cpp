#include "commands/blocking_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>

namespace ostley::commands {

namespace {

constexpr std::size_t max_threads = 512;
constexpr auto idle_keep = std::chrono::seconds(10);

class BlockingPool {
public:
    void post(std::function<void()> job)
    {
        std::unique_lock lock(m_mutex);
        m_jobs.push_back(std::move(job));
        if (m_idle > 0 || m_threads >= max_threads) {
            m_wake.notify_one();
            return;
        }
        try {
            std::thread([this] { work(); }).detach();
            ++m_threads;
        } catch (std::system_error const&) {
            // The system starts no thread now. A thread of the pool takes the job once it is free;
            // with none at all, it runs here rather than never.
            if (m_threads > 0)
                return;
            auto taken = std::move(m_jobs.back());
            m_jobs.pop_back();
            lock.unlock();
            taken();
        }
    }

private:
    void work()
    {
        pthread_setname_np(pthread_self(), "ostley-blocking");
        std::unique_lock lock(m_mutex);
        for (;;) {
            while (m_jobs.empty()) {
                ++m_idle;
                bool woke = m_wake.wait_for(lock, idle_keep, [&] { return !m_jobs.empty(); });
                --m_idle;
                if (!woke) {
                    --m_threads;
                    return;
                }
            }
            auto job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::size_t m_threads { 0 };
    std::size_t m_idle { 0 };
};

BlockingPool& pool()
{
    static auto* instance = new BlockingPool; // lives to the end of the process: detached threads use it
    return *instance;
}

}

void run_blocking(std::function<void()> job)
{
    pool().post(std::move(job));
}

}

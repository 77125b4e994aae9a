#include "base/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace ostley {

// One call's work. `next` hands out indices without the lock; the rest is guarded by the pool's.
struct WorkerPool::Job {
    std::function<void(std::size_t, std::size_t)> const& work;
    std::size_t count;
    std::size_t open; // helpers' places not taken yet
    std::atomic<std::size_t> next { 0 };
    std::size_t next_worker { 1 }; // the caller is worker 0
    std::size_t running { 0 }; // helpers inside `drain`
};

WorkerPool::WorkerPool(std::size_t most_threads, std::chrono::milliseconds idle_end)
    : m_most_threads(most_threads)
    , m_idle_end(idle_end)
{
}

WorkerPool::~WorkerPool()
{
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    m_wake.notify_all();
    m_done.wait(lock, [&] { return m_ended.size() == m_threads.size(); });
    reap_ended(lock);
}

std::size_t WorkerPool::threads() const
{
    std::lock_guard lock(m_mutex);
    return m_threads.size() - m_ended.size();
}

void WorkerPool::drain(Job& job, std::size_t worker)
{
    for (auto at = job.next.fetch_add(1); at < job.count; at = job.next.fetch_add(1))
        job.work(at, worker);
}

void WorkerPool::for_each_index(
    std::size_t count, std::size_t workers, std::function<void(std::size_t, std::size_t)> const& work)
{
    std::size_t helpers = std::min(workers, count);
    if (helpers <= 1) {
        for (std::size_t at = 0; at < count; ++at)
            work(at, 0);
        return;
    }
    --helpers;
    Job job { work, count, helpers };
    {
        std::unique_lock lock(m_mutex);
        reap_ended(lock);
        m_open.push_back(&job);
        std::size_t asked = std::min(helpers, m_free);
        std::size_t alive = m_threads.size() - m_ended.size();
        std::size_t started = std::min(helpers - asked, m_most_threads - std::min(m_most_threads, alive));
        m_free -= asked;
        m_promised += asked + started;
        for (std::size_t i = 0; i < asked; ++i)
            m_wake.notify_one();
        for (std::size_t i = 0; i < started; ++i) {
            auto place = m_threads.emplace(m_threads.end());
            try {
                *place = std::thread([this, place] {
                    run_helper();
                    std::lock_guard ended(m_mutex);
                    m_ended.push_back(place);
                    m_done.notify_all();
                });
            } catch (std::system_error const&) {
                // The system starts no more threads now (out of memory for a stack, or at its
                // limit of threads): their places are left as those past the pool's limit are, and
                // no promise waits for threads that will never come.
                m_threads.erase(place);
                m_promised -= started - i;
                break;
            }
        }
    }
    // The job lives on this stack: helpers must have left it before it goes, also when work throws.
    auto close = [&] {
        std::unique_lock lock(m_mutex);
        retire(job);
        m_done.wait(lock, [&] { return job.running == 0; });
    };
    try {
        drain(job, 0);
    } catch (...) {
        job.next = count;
        close();
        throw;
    }
    close();
}

void WorkerPool::run_helper()
{
    std::unique_lock lock(m_mutex);
    auto come = [&] {
        if (m_promised > 0)
            --m_promised;
        else
            --m_free;
    };
    come();
    for (;;) {
        if (!m_open.empty()) {
            Job& job = *m_open.front();
            std::size_t worker = job.next_worker++;
            ++job.running;
            if (--job.open == 0)
                m_open.erase(m_open.begin());
            lock.unlock();
            drain(job, worker);
            lock.lock();
            retire(job);
            if (--job.running == 0)
                m_done.notify_all();
            continue;
        }
        if (m_stopping)
            return;
        ++m_free;
        bool timed_out
            = m_wake.wait_until(lock, std::chrono::steady_clock::now() + m_idle_end) == std::cv_status::timeout;
        come();
        if (m_open.empty() && (m_stopping || timed_out))
            return;
    }
}

void WorkerPool::retire(Job& job)
{
    // Every index has been handed out once a drain has returned: no thread is to take a place in
    // the job any more, and the places nobody came to give their promises back, or the next call
    // would start threads beside those still on their way.
    std::erase(m_open, &job);
    std::size_t back = std::min(job.open, m_promised);
    m_promised -= back;
    m_free += back;
    job.open = 0;
}

void WorkerPool::reap_ended(std::unique_lock<std::mutex>&)
{
    // A thread in this list has left its loop and holds nothing the caller needs: joining it only
    // waits for its last instructions.
    for (auto place : m_ended) {
        place->join();
        m_threads.erase(place);
    }
    m_ended.clear();
}

}

#include "commands/command_threads.h"

#include "platform/managed_state.h"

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

// What both kinds of command threads share: a queue of jobs under a lock, and the word to end.
struct JobQueue {
    void close()
    {
        std::lock_guard lock(mutex);
        closed = true;
        wake.notify_all();
    }

    // Runs the first job of the queue, and lets go of what it holds, with the lock let go meanwhile.
    void run_first(std::unique_lock<std::mutex>& lock)
    {
        auto job = std::move(jobs.front());
        jobs.pop_front();
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool closed { false };
};

}

struct CommandThreads::Pool : JobQueue, std::enable_shared_from_this<Pool> {
    void post(std::function<void()> job)
    {
        std::unique_lock lock(mutex);
        jobs.push_back(std::move(job));
        if (idle > 0 || threads >= max_threads) {
            wake.notify_one();
            return;
        }
        try {
            std::thread([self = shared_from_this()] { self->work(); }).detach();
            ++threads;
        } catch (std::system_error const&) {
            // The system starts no thread now. A thread of the pool takes the job once it is free;
            // with none at all, it runs here rather than never.
            if (threads > 0)
                return;
            auto taken = std::move(jobs.back());
            jobs.pop_back();
            lock.unlock();
            taken();
        }
    }

    void work()
    {
        pthread_setname_np(pthread_self(), "ostley-blocking");
        std::unique_lock lock(mutex);
        for (;;) {
            while (jobs.empty()) {
                if (closed) {
                    --threads;
                    return;
                }
                ++idle;
                bool woke = wake.wait_for(lock, idle_keep, [&] { return !jobs.empty() || closed; });
                --idle;
                if (!woke) {
                    --threads;
                    return;
                }
            }
            run_first(lock);
        }
    }

    std::size_t threads { 0 };
    std::size_t idle { 0 };
};

struct CommandThreads::Serial : JobQueue, std::enable_shared_from_this<Serial> {
    void post(std::function<void()> job)
    {
        std::unique_lock lock(mutex);
        if (!running) {
            try {
                std::thread([self = shared_from_this()] { self->work(); }).detach();
                running = true;
            } catch (std::system_error const&) {
                // The system starts no thread now: this call runs here rather than never, and a
                // later one tries again. Nothing is queued before it, so the order holds.
                lock.unlock();
                job();
                return;
            }
        }
        jobs.push_back(std::move(job));
        wake.notify_one();
    }

    void work()
    {
        pthread_setname_np(pthread_self(), "ostley-commands");
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return !jobs.empty() || closed; });
            if (jobs.empty()) {
                running = false;
                return;
            }
            run_first(lock);
        }
    }

    bool running { false };
};

CommandThreads::CommandThreads()
    : m_pool(std::make_shared<Pool>())
    , m_serial(std::make_shared<Serial>())
{
}

// What was handed over still runs; the threads end after it.
CommandThreads::~CommandThreads()
{
    m_pool->close();
    m_serial->close();
}

void CommandThreads::run_blocking(std::function<void()> job)
{
    m_pool->post(std::move(job));
}

void CommandThreads::run_serial(std::function<void()> job)
{
    m_serial->post(std::move(job));
}

std::shared_ptr<CommandThreads> command_threads(platform::ManagedState& state)
{
    if (auto threads = state.get<CommandThreads>())
        return threads;
    // Of two first callers at once, only one puts its object there; the other uses that one.
    (void)state.manage(std::make_shared<CommandThreads>(), "commands::CommandThreads");
    return state.get<CommandThreads>();
}

}

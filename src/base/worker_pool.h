#pragma once

// Threads kept for work that is spread over the processors again and again (the reads of a listing's
// files, the walks of its folders). Starting a thread is cheap, but its end is not: the system gives
// its stack back with a call that stops every other thread of the process for a moment, and on a
// virtual machine that costs more than reading a file. A pool's threads end only once they have been
// idle for a while, so a call that runs several waves of parallel work, or several calls close
// together, start and end none of their own.
//
// A pool may also hold at most a given number of threads: work that calls into it from several
// threads at once (each source of a listing read on a thread of its own, each spreading its files)
// then shares that many threads, and a place in a call that no thread is free for (or that the
// system will start no thread for) is run by the caller or by the first thread that is done with
// other work.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace ostley {

class WorkerPool {
public:
    WorkerPool()
        : WorkerPool(SIZE_MAX)
    {
    }
    // At most `most_threads` threads of the pool's own beside the callers'; each ends once idle for
    // `idle_end`.
    explicit WorkerPool(std::size_t most_threads, std::chrono::milliseconds idle_end = std::chrono::seconds(60));
    ~WorkerPool();

    WorkerPool(WorkerPool const&) = delete;
    WorkerPool& operator=(WorkerPool const&) = delete;

    // Calls `work(i, worker)` once for every i below `count`, on at most `workers` threads at once
    // (the calling thread is one of them), and returns when every call has returned. `worker` is
    // below `workers` and names the thread for the length of this call, so that each can keep
    // state of its own in a slot the caller owns; which thread runs which index, and in what order,
    // is open. A call may be made from inside `work` of another: the calling thread runs whatever
    // no helper comes for, so nested calls never wait on each other, and a helper that is done with
    // one call's work goes on with another's. An exception from `work` on the calling thread leaves
    // the call once the helpers are out of it; one on a helper ends the program, as on any thread.
    void for_each_index(
        std::size_t count, std::size_t workers, std::function<void(std::size_t, std::size_t)> const& work);

    // Threads that are alive now, busy or idle (for tests).
    std::size_t threads() const;

private:
    struct Job;
    void run_helper();
    void drain(Job& job, std::size_t worker);
    void retire(Job& job);
    void reap_ended(std::unique_lock<std::mutex>& lock);

    std::size_t m_most_threads;
    std::chrono::milliseconds m_idle_end;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake; // a job was posted, or the pool stops
    std::condition_variable m_done; // a helper left a job
    std::vector<Job*> m_open; // jobs that still want helpers, oldest first
    // The threads that are idle or starting: those free, and those promised to a job that have
    // not come to it yet (woken or started for it). A thread that comes takes back one promise,
    // whoever it was made for, so the two always add up to those threads.
    std::size_t m_free { 0 };
    std::size_t m_promised { 0 };
    bool m_stopping { false };
    std::list<std::thread> m_threads;
    std::vector<std::list<std::thread>::iterator> m_ended; // threads that left their loop, to join
};

}

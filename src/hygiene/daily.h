#pragma once

// The daily hygiene pass: a thread "vemra-hygiene" that runs the hygiene pass over every registered
// project, first two minutes after start-up and then once a day, with the same lock, plan and checks
// as a pass the user starts. It stops with the program: `stop` wakes it from its sleep, and a pass
// in progress ends after the item it is removing.

#include "hygiene/cleanup_context.h"
#include "hygiene/in_use.h"

#include "tasks/task_runtime.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostley::hygiene {

// Runs the pass for each folder that has a `.git` entry, with a context built by `make_context`;
// the results are dropped.
void hygiene_pass_for_repo(std::vector<std::string> const& folders, InUseSnapshot const& snapshot,
    std::function<CleanupContext()> const& make_context);

class DailyHygiene {
public:
    struct Timing {
        std::chrono::milliseconds first_wait { std::chrono::seconds(120) };
        std::chrono::milliseconds between { std::chrono::hours(24) };
    };

    // The pass leaves alone the workspaces of the runtime's live tasks and of the tasks the windows show.
    DailyHygiene(std::shared_ptr<tasks::TaskRuntime const> runtime, std::shared_ptr<shell::Windows> windows)
        : m_runtime(std::move(runtime))
        , m_windows(std::move(windows))
    {
    }
    DailyHygiene(std::shared_ptr<tasks::TaskRuntime const> runtime, std::shared_ptr<shell::Windows> windows, Timing timing)
        : m_runtime(std::move(runtime))
        , m_windows(std::move(windows))
        , m_timing(timing)
    {
    }
    DailyHygiene(DailyHygiene const&) = delete;
    DailyHygiene& operator=(DailyHygiene const&) = delete;
    ~DailyHygiene();

    // Starts the thread; later calls do nothing.
    void start();
    // Wakes the thread and waits for it to end.
    void stop();

    // The cycles completed so far (tests).
    unsigned cycles() const;

private:
    void run();
    // Sleeps; false when woken to stop.
    bool sleep_for(std::chrono::milliseconds duration);
    bool stopping() const;

    std::shared_ptr<tasks::TaskRuntime const> m_runtime;
    std::shared_ptr<shell::Windows> m_windows;
    Timing m_timing;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_started { false };
    bool m_stopping { false };
    unsigned m_cycles { 0 };
    std::thread m_thread;
};

}

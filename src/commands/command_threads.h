#pragma once

#include <functional>
#include <memory>

namespace ostley::platform {
class ManagedState;
}

namespace ostley::commands {

// Where command bodies run, away from the window thread.
//
// Asynchronous bodies go to a pool. They may block for a long time (a sign-in waits for the browser
// up to half an hour, a task waits for an agent slot), so a fixed number of threads could be starved
// by a few waiting calls: an idle thread is reused, else a new one is started, up to a cap.
//
// Synchronous bodies keep their order and run one at a time on a thread of their own, so a slow one
// never freezes a window.
//
// The threads hold what they work on themselves: they can outlive this object, which only tells
// them to end once nothing is left for them to run.
class CommandThreads {
public:
    CommandThreads();
    ~CommandThreads();
    CommandThreads(CommandThreads const&) = delete;
    CommandThreads& operator=(CommandThreads const&) = delete;

    void run_blocking(std::function<void()> job);
    void run_serial(std::function<void()> job);

private:
    struct Pool;
    struct Serial;
    std::shared_ptr<Pool> m_pool;
    std::shared_ptr<Serial> m_serial;
};

// The program's command threads, put under the state's management by the first caller that needs
// them when start-up has not.
std::shared_ptr<CommandThreads> command_threads(platform::ManagedState& state);

}

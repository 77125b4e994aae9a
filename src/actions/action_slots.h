#pragma once

// The two pieces of state the deploy and GitHub actions keep while they run, each one object the
// application owns: the deploy run or rollback in progress (one at a time, with its agent's input,
// which carries the user's approval answers and, after an approved production deploy, its secrets),
// and the GitHub sign-in in progress (one at a time, cancellable before its agent has even started).
//
// Detect, status and the GitHub status and create runs take neither: they may run beside anything.

#include "base/result.h"
#include "platform/fd.h"
#include "platform/process.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::actions {

// An approval request the running deploy agent printed.
struct ApprovalRequest {
    std::string nonce;
    bool production { false }; // its binding's environment is "production"
    std::chrono::steady_clock::time_point expires; // when it was seen plus its lifetime
};

class DeploySlot {
public:
    // The one-at-a-time rule of deploy runs and rollbacks: false while another is in progress.
    bool claim();
    void release();

    // The agent of the run or rollback just started, with the write end of its input (made
    // non-blocking here). It replaces (and closes) whatever an earlier agent left.
    void fill(platform::ProcessId pid, platform::Fd input);
    // Closes the stored input and forgets the agent.
    void empty();

    // The answer line to the agent: "no deploy is waiting for an approval" without an input,
    // "invalid approval nonce …" for a nonce that is not 1 to 64 letters, digits and "-".
    Result<void> answer(std::string_view nonce, bool approve);
    // Ends the agent's process tree, if an agent is there. Never fails.
    void cancel();

    // What the run's reader has seen of the approval road.
    void saw_request(ApprovalRequest request);
    // True once, for a production request that the user approved (through `answer`) before it
    // expired and that is still the agent's latest request: the moment its secrets may be handed over.
    // The nonce of that request is given back.
    std::optional<std::string> take_approved_production();
    // Writes one line to the agent's input (a handover); fails when there is none.
    Result<void> write_line(std::string_view line);

private:
    std::mutex m_busy_mutex;
    bool m_busy { false };

    std::mutex m_mutex;
    std::optional<platform::ProcessId> m_pid;
    platform::Fd m_input;
    std::optional<ApprovalRequest> m_request;
    std::optional<std::string> m_approved; // the nonce the user approved
    bool m_handed_over { false }; // for the approved nonce
};

class GithubLoginSlot {
public:
    enum class State : std::uint8_t { Idle, Pending, Running, Cancelled };

    // "a GitHub sign-in is already running" unless idle; pending afterwards.
    Result<void> claim();
    // The sign-in agent has started: running, or killed at once when a cancel came first.
    void record_pid(platform::ProcessId pid);
    // Kills a running sign-in; a pending one is killed as soon as its agent starts. Never fails.
    void cancel();
    // Idle again, whatever the sign-in's result.
    void release();

    State state();

private:
    std::mutex m_mutex;
    State m_state { State::Idle };
    bool m_cancel_requested { false };
    platform::ProcessId m_pid;
};

}

/*
 * Guards the state through which one command reaches an agent that another command is running. A
 * deploy passes through claim, fill, the approval exchange, empty and release; the claim has its
 * own mutex, so taking or freeing it does not wait for a write to the agent's input. saw_request
 * and answer each leave a nonce behind, and take_approved_production compares the two before
 * secrets may go out. A sign-in goes from idle to pending to running, and a cancel is carried out
 * by cancel itself or, when no process id is known yet, by record_pid.
 */
#include "actions/action_slots.h"

#include "actions/action_records.h"
#include "platform/pipe_io.h"
#include "shell/projects_store.h"
#include "sessions/agent_input.h"

#include <algorithm>

namespace ostley::actions {

namespace {

    // An agent that stops reading its input is given up on after this long; answers and handovers
    // are a few hundred bytes, so a live agent never makes a write wait.
    constexpr std::chrono::milliseconds input_limit { 5'000 };

    bool valid_nonce(std::string_view nonce)
    {
        // The ranges are spelled out, so the locale has no say: "a1-B2" passes, "a_b" fails, and
        // so does a nonce of 65 letters.
        return !nonce.empty() && nonce.size() <= 64 && std::ranges::all_of(nonce, [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        });
    }

}

bool DeploySlot::claim()
{
    std::lock_guard lock(m_busy_mutex);
    if (m_busy)
        return false;
    m_busy = true;
    return true;
}

void DeploySlot::release()
{
    std::lock_guard lock(m_busy_mutex);
    m_busy = false;
}

void DeploySlot::fill(platform::ProcessId pid, platform::Fd input)
{
    // A blocking write to a full pipe would hold m_mutex with no time limit; input_limit relies on
    // this mode.
    if (input)
        (void)platform::set_nonblocking(input);
    std::lock_guard lock(m_mutex);
    m_pid = pid;
    m_input = std::move(input);
    m_request.reset();
    m_approved.reset();
    m_handed_over = false;
}

void DeploySlot::empty()
{
    std::lock_guard lock(m_mutex);
    m_pid.reset();
    m_input.reset();
    m_request.reset();
    m_approved.reset();
    m_handed_over = false;
}

Result<void> DeploySlot::answer(std::string_view nonce, bool approve)
{
    std::lock_guard lock(m_mutex);
    if (!m_input)
        return fail("no deploy is waiting for an approval");
    if (!valid_nonce(nonce))
        return fail("invalid approval nonce " + shell::quoted_literal(nonce));
    ApprovalAnswer line { .nonce = std::string(nonce), .decision = approve ? "approve" : "deny" };
    // A failed write returns here, so an approval that did not reach the agent is not recorded.
    // The lock stays held meanwhile, so neither fill nor empty can close the input midway.
    TRY(sessions::write_agent_input(m_input, json::to_compact(DeployInput { line }), input_limit));
    // Only an approval of the request the agent asked last counts towards the handover; the agent
    // itself compares the nonce for everything else.
    if (approve && m_request && m_request->nonce == nonce) {
        m_approved = std::string(nonce);
        m_handed_over = false;
    } else if (!approve && m_approved == nonce) {
        m_approved.reset();
    }
    return {};
}

void DeploySlot::cancel()
{
    std::optional<platform::ProcessId> pid;
    {
        // The id is copied out so that the kill runs without the lock. The slot is left as it is;
        // the run empties it once the agent has ended.
        std::lock_guard lock(m_mutex);
        pid = m_pid;
    }
    if (pid)
        platform::kill_process_tree(*pid);
}

void DeploySlot::saw_request(ApprovalRequest request)
{
    std::lock_guard lock(m_mutex);
    // A new request voids an approval given to an earlier one.
    if (m_approved != request.nonce)
        m_approved.reset();
    m_request = std::move(request);
}

std::optional<std::string> DeploySlot::take_approved_production()
{
    std::lock_guard lock(m_mutex);
    if (!m_request || !m_approved || m_handed_over)
        return std::nullopt;
    if (*m_approved != m_request->nonce || !m_request->production)
        return std::nullopt;
    // The steady clock does not follow changes to the system time, so these cannot lengthen or
    // shorten an approval.
    if (std::chrono::steady_clock::now() > m_request->expires)
        return std::nullopt;
    // Marked before the caller writes anything, so a second call for the same answer gets nothing.
    m_handed_over = true;
    return m_request->nonce;
}

Result<void> DeploySlot::write_line(std::string_view line)
{
    std::lock_guard lock(m_mutex);
    if (!m_input)
        return fail("the deploy agent has no input");
    return sessions::write_agent_input(m_input, line, input_limit);
}

Result<void> GithubLoginSlot::claim()
{
    std::lock_guard lock(m_mutex);
    // Cancelled counts as busy too: the next sign-in has to wait for release.
    if (m_state != State::Idle)
        return fail("a GitHub sign-in is already running");
    m_state = State::Pending;
    m_cancel_requested = false;
    return {};
}

void GithubLoginSlot::record_pid(platform::ProcessId pid)
{
    bool kill = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_state != State::Pending)
            return;
        if (m_cancel_requested) {
            m_state = State::Cancelled;
            kill = true;
        } else {
            m_state = State::Running;
            m_pid = pid;
        }
    }
    if (kill)
        platform::kill_process_tree(pid);
}

void GithubLoginSlot::cancel()
{
    std::optional<platform::ProcessId> pid;
    {
        std::lock_guard lock(m_mutex);
        // A second cancel finds Cancelled, takes no id and kills nothing.
        if (m_state == State::Running) {
            m_state = State::Cancelled;
            pid = m_pid;
        } else if (m_state == State::Pending) {
            m_cancel_requested = true;
        }
    }
    if (pid)
        platform::kill_process_tree(*pid);
}

void GithubLoginSlot::release()
{
    std::lock_guard lock(m_mutex);
    m_state = State::Idle;
    m_cancel_requested = false;
    m_pid = {};
}

GithubLoginSlot::State GithubLoginSlot::state()
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

}

#pragma once

// The organisation's live-agent cap, refreshed through the coding agent's `slots sync` command
// (which writes org_cap.json into the slots folder) at most once every 300 seconds per program run.

#include "base/result.h"
#include "signin/credential_store.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <variant>

namespace ostley::tasks {

// The cap the agent reported: present when it reported one.
using OrgCap = std::optional<std::uint64_t>;

struct RefreshSkipped { };
using OrgCapRefresh = std::variant<RefreshSkipped, Result<OrgCap>>;

// Runs the agent once, ending it after `timeout`.
Result<OrgCap> sync_org_capacity(std::string_view script, Result<signin::GatewayCredentials> const& credentials,
    std::chrono::milliseconds timeout = std::chrono::seconds(10));
Result<OrgCap> sync_org_capacity(std::string_view script);

// Lets one refresh start per 300 seconds; callers that arrive during a refresh wait for it.
class OrgCapGate {
public:
    template<typename Sync>
    OrgCapRefresh refresh(std::chrono::steady_clock::time_point now, Sync&& sync)
    {
        std::lock_guard lock(m_mutex);
        if (m_last_start && now - *m_last_start < std::chrono::seconds(300))
            return RefreshSkipped {};
        m_last_start = now;
        return sync();
    }

private:
    std::mutex m_mutex;
    std::optional<std::chrono::steady_clock::time_point> m_last_start;
};

// The refresh through the runtime's gate.
OrgCapRefresh refresh_org_capacity(OrgCapGate& gate, std::string_view script);

// The diagnostic line of a refresh ("ostley: org live-agent cap 3"), nothing for a skipped one.
std::optional<std::string> org_cap_report(OrgCapRefresh const& outcome);

}

#pragma once

// The sign-in slot: one attempt at a time, browser or device code. The attempt's ticket carries its
// cancelled flag, which every long step of the attempt watches.

#include "base/result.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::signin {

// A shared handle on one attempt's cancelled flag. Two tickets are the same attempt when they share
// the flag.
class SigninTicket {
public:
    SigninTicket()
        : m_cancelled(std::make_shared<std::atomic<bool>>(false))
    {
    }

    bool cancelled() const { return m_cancelled->load(); }
    void cancel() const { m_cancelled->store(true); }
    std::atomic<bool> const& flag() const { return *m_cancelled; }
    bool same_attempt(SigninTicket const& other) const { return m_cancelled == other.m_cancelled; }

private:
    std::shared_ptr<std::atomic<bool>> m_cancelled;
};

struct SlotEntry {
    std::string gateway_url;
    // Recorded together by a browser attempt once the service has answered.
    std::optional<std::string> request_id;
    std::optional<std::string> state;
    SigninTicket ticket;
};

class SigninSlot {
public:
    // A new ticket, or "signin:busy" while another attempt holds the slot.
    Result<SigninTicket> claim(std::string_view gateway_url);
    // Empties the slot only when it holds this very ticket.
    void release(SigninTicket const& ticket);
    bool is_current(SigninTicket const& ticket);
    bool record_request(SigninTicket const& ticket, std::string_view request_id, std::string_view state);
    // Takes the entry out and cancels its ticket.
    std::optional<SlotEntry> cancel();

private:
    std::mutex m_mutex;
    std::optional<SlotEntry> m_entry;
};

}

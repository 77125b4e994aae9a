/*
 * Holds the one sign-in attempt under way in an optional entry behind a mutex. Claiming hands out
 * a ticket that shares its flag with the entry, and later steps compare that flag, so a superseded
 * attempt cannot touch its successor's entry.
 */
#include "signin/session.h"

#include <utility>

namespace ostley::signin {

namespace {

bool holds(std::optional<SlotEntry> const& entry, SigninTicket const& ticket)
{
    return entry && entry->ticket.same_attempt(ticket);
}

}

Result<SigninTicket> SigninSlot::claim(std::string_view gateway_url)
{
    std::lock_guard lock(m_mutex);
    if (m_entry)
        return fail("signin:busy");
    SigninTicket ticket;
    m_entry = SlotEntry { .gateway_url = std::string(gateway_url), .request_id = {}, .state = {}, .ticket = ticket };
    return ticket;
}

void SigninSlot::release(SigninTicket const& ticket)
{
    // Declared before the lock, so the entry is destroyed after the mutex is released.
    std::optional<SlotEntry> released;
    std::lock_guard lock(m_mutex);
    if (holds(m_entry, ticket))
        released = std::exchange(m_entry, std::nullopt);
}

bool SigninSlot::is_current(SigninTicket const& ticket)
{
    std::lock_guard lock(m_mutex);
    return holds(m_entry, ticket) && !ticket.cancelled();
}

bool SigninSlot::record_request(SigninTicket const& ticket, std::string_view request_id, std::string_view state)
{
    std::lock_guard lock(m_mutex);
    if (!holds(m_entry, ticket) || ticket.cancelled())
        return false;
    m_entry->request_id = std::string(request_id);
    m_entry->state = std::string(state);
    return true;
}

std::optional<SlotEntry> SigninSlot::cancel()
{
    std::optional<SlotEntry> taken;
    {
        std::lock_guard lock(m_mutex);
        taken = std::exchange(m_entry, std::nullopt);
    }
    // The flag is shared, so every copy of the ticket sees this.
    if (taken)
        taken->ticket.cancel();
    return taken;
}

}

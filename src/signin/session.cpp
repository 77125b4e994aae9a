#include "signin/session.h"

#include <mutex>

namespace ostley::signin {

namespace {

struct SigninSlot {
    std::mutex mutex;
    std::optional<SlotEntry> entry;
};

SigninSlot& signin_slot()
{
    static SigninSlot slot;
    return slot;
}

bool holds(std::optional<SlotEntry> const& entry, SigninTicket const& ticket)
{
    return entry && entry->ticket.same_attempt(ticket);
}

}

Result<SigninTicket> claim_signin_slot(std::string_view gateway_url)
{
    auto& slot = signin_slot();
    std::lock_guard lock(slot.mutex);
    if (slot.entry)
        return fail("signin:busy");
    SigninTicket ticket;
    slot.entry = SlotEntry { .gateway_url = std::string(gateway_url), .request_id = {}, .state = {}, .ticket = ticket };
    return ticket;
}

void release_signin_slot(SigninTicket const& ticket)
{
    auto& slot = signin_slot();
    std::optional<SlotEntry> released;
    std::lock_guard lock(slot.mutex);
    if (holds(slot.entry, ticket))
        released = std::exchange(slot.entry, std::nullopt);
}

bool signin_is_current(SigninTicket const& ticket)
{
    auto& slot = signin_slot();
    std::lock_guard lock(slot.mutex);
    return holds(slot.entry, ticket) && !ticket.cancelled();
}

bool record_signin_request(SigninTicket const& ticket, std::string_view request_id, std::string_view state)
{
    auto& slot = signin_slot();
    std::lock_guard lock(slot.mutex);
    if (!holds(slot.entry, ticket) || ticket.cancelled())
        return false;
    slot.entry->request_id = std::string(request_id);
    slot.entry->state = std::string(state);
    return true;
}

std::optional<SlotEntry> cancel_signin()
{
    std::optional<SlotEntry> taken;
    {
        auto& slot = signin_slot();
        std::lock_guard lock(slot.mutex);
        taken = std::exchange(slot.entry, std::nullopt);
    }
    if (taken)
        taken->ticket.cancel();
    return taken;
}

}

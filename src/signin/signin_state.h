#pragma once

// The sign-in state the commands share: the slot of the one attempt at a time, the browser and
// device sign-ins between their start and their wait, the key the credential store refused and when
// a key was last stored. The application keeps one under management (`state<SigninState>()`); a test
// builds its own.

#include "signin/device_flow.h"
#include "signin/flow.h"
#include "signin/handover.h"
#include "signin/pending_holder.h"
#include "signin/session.h"

#include <mutex>

namespace ostley::signin {

struct SigninState {
    // Taken first whenever the fate of a new key is decided: stored, kept pending, revoked, withdrawn.
    // Each holder's lock comes after it, the slot's last.
    std::mutex keychain;
    SigninSlot slot;
    PendingHolder<PendingBrowserSignin> browser;
    PendingHolder<PendingDeviceSignin> device;
    KeyHandover keys;
};

}

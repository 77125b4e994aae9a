#pragma once

// Giving up on a sign-in, rescuing a key the credential store refused (storing it again, or copying
// it to the clipboard for 60 seconds), and signing out.

#include "base/result.h"
#include "json/record.h"
#include "signin/api.h"
#include "signin/credential_commands.h"
#include "signin/credential_store.h"
#include "signin/session.h"
#include "signin/signin_records.h"

#include <chrono>
#include <optional>
#include <string>

namespace ostley::signin {

struct SigninState;

inline constexpr std::chrono::seconds clipboard_lifetime { 60 };

struct SignoutResult {
    bool revoked { false };
    std::string note;
};

// Empties both pending sign-ins, the pending key and the slot; the taken slot entry, if any.
std::optional<SlotEntry> abort_pending_signins(SigninState& signin);

// Offers the key to the clipboard as a secret and takes it back after 60 seconds unless something
// else was copied meanwhile.
Result<void> copy_to_clipboard(SecretString key);

SignoutResult revoke_and_signout(SigninApi const& api, CredentialBackend& backend);

// The command bodies.
void signin_cancel_body(SigninState& signin);
Result<CredentialStatus> signin_keychain_retry_body(SigninState& signin);
Result<void> signin_copy_key_body(SigninState& signin);
SignoutResult signout_body();

}

namespace ostley::json {

template<>
struct Describe<signin::SignoutResult> {
    using R = signin::SignoutResult;
    static constexpr std::string_view name = "SignoutResult";
    static constexpr auto fields = std::tuple {
        field("revoked", &R::revoked),
        field("note", &R::note),
    };
};

}

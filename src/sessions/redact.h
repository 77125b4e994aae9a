#pragma once

// Credentials in text that leaves the back end (titles, transcripts, overviews, fork briefs, the
// project file viewer): anything that looks like one is replaced by "[REDACTED]".

#include <string>
#include <string_view>

namespace ostley::sessions {

inline constexpr std::string_view RedactedMarker = "[REDACTED]";

// Applies, in this order, each rule to the output of the one before: private key blocks (to their
// end marker, or to the end of the text), the token after "Bearer", the value of an assignment to
// a key, secret, token or password, and the token shapes of the service and of well-known vendors.
// Redacting twice gives the same text as redacting once.
std::string redact_secrets(std::string_view text);

}

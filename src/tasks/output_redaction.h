#pragma once

// The secrets a child is given (the service key, a project's secrets) never reach its log or the
// page in clear. A task's agent runs under a small relay, a node process of its own, that passes its
// output on to the log with every such value replaced by "[REDACTED]"; the relay outlives this
// program as the agent does, so a log written while nobody watches is redacted too, and everything
// the page is sent is read from that log. The deploy and GitHub actions, whose output this program
// reads itself, put each line through a `Redactor` before it is relayed or kept.
//
// The rule, the same in both places:
// - a value of `shortest_anywhere` bytes or more is replaced wherever it stands, as it is, as it
//   reads inside a JSON string (escaped, and with its non-ASCII characters as \u escapes), and, for
//   a value of several lines, each of its lines of that length, since such a value is printed
//   line by line;
// - a shorter value of `shortest_redacted` bytes or more is replaced only as a whole token (no
//   letter, digit, "_" or non-ASCII byte right before or after it) and, in a line that is JSON, only
//   inside its strings, so that "PORT=5432" or "pin": "1234" lose the value while a count of 5432,
//   the word in "abcdef" or the line's JSON shape stay as they were;
// - a value shorter than that is never replaced: one or two bytes hide nothing (a few thousand
//   guesses find them), and replacing every "1" or "on" would leave the output unreadable.

#include "platform/process.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::tasks {

inline constexpr std::string_view redacted_text = "[REDACTED]";

inline constexpr std::size_t shortest_anywhere = 6;
inline constexpr std::size_t shortest_redacted = 3;

// The forms of the values to hide, and their replacement in a text.
class Redactor {
public:
    Redactor() = default;
    explicit Redactor(std::vector<std::string> const& values);

    // Hides `value` too from now on (ignored when shorter than `shortest_redacted`).
    void add(std::string_view value);
    bool empty() const { return m_anywhere.empty() && m_tokens.empty(); }

    // `text` (one line or several, each ended by "\n") with every form replaced by the rule above.
    std::string redact(std::string_view text) const;

    // The forms, longest first: those replaced anywhere, and those replaced as whole tokens.
    std::vector<std::string> const& anywhere_forms() const { return m_anywhere; }
    std::vector<std::string> const& token_forms() const { return m_tokens; }

private:
    std::vector<std::string> m_anywhere;
    std::vector<std::string> m_tokens;
};

// Runs `spec` (node with the agent's script and arguments) under the relay: the same node with the
// relay's code first, the forms to hide in its environment (removed before the agent starts), and
// the agent's own arguments after it. The relay takes on the agent's exit status (128 + the signal of
// one it ended with) once the agent's output is written. Without a value to hide `spec` is unchanged.
platform::SpawnSpec under_redaction(platform::SpawnSpec spec, std::vector<std::string> const& values);

}

/*
 * Turns a stored session into display JSON or a fork brief, and hands sessions to the trash. Both
 * readers take their entries from `transcript_of`, which answers an empty array when there is no
 * session folder or the text is not a JSON array, so neither reports an error. Message text passes
 * through `redact_secrets` on both paths.
 */
#include "sessions/history_actions.h"

#include "json/reader.h"
#include "json/writer.h"
#include "sessions/history.h"
#include "sessions/redact.h"
#include "sessions/session_transcript.h"
#include "base/unicode_text.h"

#include <fmt/format.h>

namespace ostley::sessions {

namespace {

constexpr std::size_t BriefMessages = 12;
constexpr std::size_t BriefCharacters = 800;
constexpr std::string_view BriefPreamble
    = "This task is forked from an earlier Vemra session in this folder. Its most recent conversation (secrets redacted):";

json::Array transcript_of(std::string_view id)
{
    auto folders = agent_session_dirs();
    if (!folders)
        return {};
    auto parsed = json::parse_value(read_session_transcript(folders->own, id));
    if (!parsed || !parsed->is_array())
        return {};
    return std::move(parsed->as_array());
}

std::optional<std::string> fork_message_text(json::Value const& entry)
{
    auto const* role = entry.find("role");
    auto const* text = entry.find("text");
    if (!role || !role->is_string() || !text || !text->is_string())
        return std::nullopt;
    // Any role string other than "user" is labelled Assistant.
    std::string_view label = role->as_string() == "user" ? "User" : "Assistant";
    auto redacted = redact_secrets(text->as_string());
    // Redacted before the cut: a secret split at the limit might no longer be recognised.
    return fmt::format("{}: {}", label, trim_unicode(scalar_prefix(redacted, BriefCharacters)));
}

}

std::string read_history_transcript(std::string_view id)
{
    json::Writer writer;
    writer.begin_array();
    for (auto const& entry : transcript_of(id)) {
        auto const* role = entry.find("role");
        auto const* text = entry.find("text");
        writer.begin_object();
        writer.key("role");
        // A missing role becomes null and an unusable text "", so no entry is dropped.
        writer.value(role ? *role : json::Value());
        writer.key("text");
        writer.string(text && text->is_string() ? redact_secrets(text->as_string()) : std::string());
        writer.end_object();
    }
    writer.end_array();
    return writer.take();
}

std::string build_fork_brief(std::string_view id)
{
    auto entries = transcript_of(id);
    // 15 entries start at 3; the test keeps the unsigned subtraction from wrapping. Entries
    // skipped below are not replaced by older ones.
    std::size_t first = entries.size() > BriefMessages ? entries.size() - BriefMessages : 0;
    std::string lines;
    for (std::size_t i = first; i < entries.size(); ++i) {
        auto line = fork_message_text(entries[i]);
        if (!line)
            continue;
        if (!lines.empty())
            lines += "\n\n";
        lines += *line;
    }
    if (lines.empty())
        return {};
    return fmt::format("{}\n\n{}", BriefPreamble, lines);
}

std::uint64_t trash_sessions(SessionTrash const& trash, std::vector<std::string> const& ids)
{
    std::uint64_t moved = 0;
    for (auto const& id : ids) {
        // Calling an empty `move` would throw, so it counts as not moved; a refused id does not
        // stop the rest.
        if (trash.move && trash.move(id, "session:" + id))
            ++moved;
    }
    return moved;
}

}

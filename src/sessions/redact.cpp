#include "sessions/redact.h"

#include "platform/regex.h"
#include "signin/service_settings.h"

#include <fmt/format.h>

namespace ostley::sessions {

namespace {

// "-----BEGIN " or "-----END " at `at`, then a run of capital letters and spaces ending in
// "PRIVATE KEY", then five hyphens: the end of the marker, or nothing. The run cannot hold a hyphen,
// so it ends exactly where the marker's hyphens begin.
std::optional<std::size_t> key_marker_end(std::string_view text, std::size_t at, std::string_view opening)
{
    if (text.substr(at, opening.size()) != opening)
        return std::nullopt;
    std::size_t run = at + opening.size();
    std::size_t end = run;
    while (end < text.size() && ((text[end] >= 'A' && text[end] <= 'Z') || text[end] == ' '))
        ++end;
    constexpr std::string_view Words = "PRIVATE KEY";
    constexpr std::string_view Hyphens = "-----";
    if (end - run < Words.size() || text.substr(end - Words.size(), Words.size()) != Words || text.substr(end, Hyphens.size()) != Hyphens)
        return std::nullopt;
    return end + Hyphens.size();
}

std::optional<std::size_t> find_key_marker(std::string_view text, std::size_t from, std::string_view opening, std::size_t* marker_end)
{
    for (auto at = text.find(opening, from); at != std::string_view::npos; at = text.find(opening, at + 1)) {
        if (auto end = key_marker_end(text, at, opening)) {
            *marker_end = *end;
            return at;
        }
    }
    return std::nullopt;
}

// Private key blocks, from the begin marker to the first end marker after it (or to the end of the
// text). Written out rather than as a pattern: a lazy match over a long text would run into the
// regular expressions' match limit and leave the key in place.
std::string redact_key_blocks(std::string_view text)
{
    std::string out;
    std::size_t copied = 0;
    std::size_t from = 0;
    std::size_t begin_end = 0;
    while (auto begin = find_key_marker(text, from, "-----BEGIN ", &begin_end)) {
        std::size_t block_end = text.size();
        std::size_t end_end = 0;
        if (find_key_marker(text, begin_end, "-----END ", &end_end))
            block_end = end_end;
        out.append(text.substr(copied, *begin - copied));
        out.append(RedactedMarker);
        copied = from = block_end;
    }
    if (copied == 0)
        return std::string(text);
    out.append(text.substr(copied));
    return out;
}

// Every match of `pattern` replaced by the marker; a pattern that keeps a prefix ends it with \K,
// so the match starts after it.
std::string replace_matches(platform::Regex const& pattern, std::string text)
{
    auto match = pattern.find(text);
    if (!match)
        return text;
    std::string out;
    std::size_t copied = 0;
    while (match) {
        out.append(text, copied, match->start - copied);
        out.append(RedactedMarker);
        copied = match->end;
        match = copied < text.size() ? pattern.find(text, copied) : std::nullopt;
    }
    out.append(text, copied);
    return out;
}

platform::Regex const& bearer_pattern()
{
    static platform::Regex const pattern(R"((?i)\bBearer\s+\K[A-Za-z0-9._~+/=-]{8,})");
    return pattern;
}

platform::Regex const& assignment_pattern()
{
    static platform::Regex const pattern(R"((?i)(?:api[_-]?key|secret|token|password)\s*[:=]\s*\K\S+)");
    return pattern;
}

platform::Regex const& token_shape_pattern()
{
    static platform::Regex const pattern(fmt::format(R"(\b{}[A-Za-z0-9_]{{16,}})"
                                                     R"(|\bsk-(?:proj-|ant-)?[A-Za-z0-9_-]{{16,}})"
                                                     R"(|\bgh[pousr]_[A-Za-z0-9]{{20,}})"
                                                     R"(|\bgithub_pat_[A-Za-z0-9_]{{20,}})"
                                                     R"(|\bxox[abpr]-[A-Za-z0-9-]{{10,}})"
                                                     R"(|\bAKIA[0-9A-Z]{{16}}\b)"
                                                     R"(|\brnd_[A-Za-z0-9]{{16,}})",
        signin::service_key_prefix));
    return pattern;
}

}

std::string redact_secrets(std::string_view text)
{
    std::string out = redact_key_blocks(text);
    out = replace_matches(bearer_pattern(), std::move(out));
    out = replace_matches(assignment_pattern(), std::move(out));
    return replace_matches(token_shape_pattern(), std::move(out));
}

}

/*
 * Decides whether a method and path may pass through the gateway commands. Text that could be read
 * in two ways is refused first; then query and fragment are cut off and the rest is looked up
 * among exact paths, prefixes, paths tied to one method and the stage-outcome shape. A path found
 * in none of them is refused. One that is found is held to its method, if it has one.
 */
#include "signin/gateway_paths.h"

#include <algorithm>
#include <array>

namespace ostley::signin {

namespace {

constexpr std::array exact_paths = {
    std::string_view("/v1/skills/effective"),
    std::string_view("/v1/review"),
    std::string_view("/v1/comprehension/drift"),
    std::string_view("/v1/assistant/chat"),
    std::string_view("/v1/flow/pack"),
};

// The closing slash matters: "/v1/review/7" matches, "/v1/reviewers" does not. The bare
// "/v1/review" needs its own entry among the exact paths.
constexpr std::array prefixes = {
    std::string_view("/v1/tessik/"),
    std::string_view("/v1/velkor/"),
    std::string_view("/v1/review/"),
    std::string_view("/v1/routing/"),
    std::string_view("/v1/council/"),
    std::string_view("/v1/history/"),
};

constexpr std::string_view routing_admin = "/v1/admin/routing";

bool has_dot_dot_segment(std::string_view path_part)
{
    while (true) {
        auto slash = path_part.find('/');
        // Whole segments are compared, so "a..b" passes. In the last segment slash is npos and
        // substr takes all that remains, so a closing ".." is found too.
        if (path_part.substr(0, slash) == "..")
            return true;
        if (slash == std::string_view::npos)
            return false;
        path_part.remove_prefix(slash + 1);
    }
}

bool is_session_id_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == ':' || c == '-';
}

}

bool is_prefixed_hex_id(std::string_view segment, std::string_view prefix)
{
    if (!segment.starts_with(prefix))
        return false;
    auto rest = segment.substr(prefix.size());
    return rest.size() == 24 && std::all_of(rest.begin(), rest.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_stage_outcome_path(std::string_view path_part)
{
    constexpr std::string_view head = "/v1/sessions/";
    constexpr std::string_view tail = "/stage-outcome";
    // Head and tail take 13 and 14 characters, which leaves an id of 1 to 128. The lower bound
    // also stops "/v1/sessions/stage-outcome": its 26 characters fit both ends by sharing a slash,
    // and the length computed below would wrap around.
    if (path_part.size() < 28 || path_part.size() > 155 || !path_part.starts_with(head) || !path_part.ends_with(tail))
        return false;
    auto id = path_part.substr(head.size(), path_part.size() - head.size() - tail.size());
    // A slash is not an id character, so the id stays one segment. An id of ".." would pass here;
    // gateway_path_allowed turns it away earlier.
    return std::all_of(id.begin(), id.end(), is_session_id_character);
}

std::optional<std::string_view> gateway_method_for_path(std::string_view path_part)
{
    if (path_part == "/v1/assistant/chat")
        return "POST";
    if (path_part == "/v1/flow/pack")
        return "GET";
    // The project page's list of who else works on the project.
    if (path_part == "/v1/multiplayer/presence")
        return "GET";
    if (!path_part.starts_with(routing_admin))
        return std::nullopt;
    // For "/v1/admin/routingx" the rest is "x", which matches no case below and ends in nullopt.
    auto rest = path_part.substr(routing_admin.size());
    if (rest.empty() || rest == "/changes")
        return "GET";
    if (rest == "/proposals")
        return "POST";
    constexpr std::string_view proposals = "/proposals/";
    if (rest.starts_with(proposals) && is_prefixed_hex_id(rest.substr(proposals.size()), "rprop_"))
        return "GET";
    constexpr std::string_view changes = "/changes/";
    constexpr std::string_view revert = "/revert";
    // The size test comes before the subtraction: "/changes/revert" has 15 characters, one fewer
    // than both ends together, and would wrap.
    if (rest.starts_with(changes) && rest.ends_with(revert) && rest.size() > changes.size() + revert.size()
        && is_prefixed_hex_id(rest.substr(changes.size(), rest.size() - changes.size() - revert.size()), "rchg_"))
        return "POST";
    return std::nullopt;
}

bool gateway_path_allowed(std::string_view method, std::string_view path)
{
    // Bytes that different parsers of a request line read differently are refused anywhere in the
    // text, query and fragment included: spaces, control characters and back slashes.
    if (std::any_of(path.begin(), path.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f || c == '\\'; }))
        return false;
    auto path_part = path.substr(0, path.find_first_of("?#"));
    // An escape such as "%2e%2e" could become ".." once decoded, so the path may hold no percent
    // sign; the query still may.
    if (path_part.find('%') != std::string_view::npos || has_dot_dot_segment(path_part))
        return false;

    // Being tied to a method also counts as being listed: "/v1/multiplayer/presence" stands in
    // neither array and gets in only this way.
    auto named_method = gateway_method_for_path(path_part);
    bool stage_outcome = is_stage_outcome_path(path_part);
    bool listed = std::find(exact_paths.begin(), exact_paths.end(), path_part) != exact_paths.end()
        || std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return path_part.starts_with(p); })
        || named_method || stage_outcome;
    if (!listed)
        return false;

    if (stage_outcome)
        return method == "POST";
    if (path_part == "/v1/comprehension/drift")
        return method == "GET";
    if (named_method)
        return method == *named_method;
    // Paths without a method rule, such as "/v1/review", are open to GET and POST alike.
    return true;
}

}

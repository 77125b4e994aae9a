/*
 * Breaks an absolute URL into its parts, each brought to one spelling, so that equal URLs written
 * differently serialize alike. parse_url strips whitespace, reads the scheme, and lets the scheme
 * decide how slashes, hosts and empty paths are handled from there on. Host and path each have a
 * helper, and the percent-encoding sets serve all parts after the scheme except the port. A
 * refused part makes the whole parse answer nullopt.
 */
#include "shell/nav_guard_url.h"

#include <algorithm>
#include <vector>

namespace ostley::shell {

namespace {

// Expects lower case. These schemes read '\' as '/' and turn an empty path into "/"; all but file
// need a host.
bool is_special(std::string_view scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp"
        || scheme == "file";
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'f'); }

enum class EncodeSet { Fragment, Query, SpecialQuery, Path, Userinfo, Opaque };

// '%' is in none of the sets, so an escape already in the text is not encoded twice: "%20" stays
// "%20" and does not become "%2520".
bool needs_encoding(unsigned char c, EncodeSet set)
{
    if (c < 0x20 || c >= 0x7f)
        return true;
    switch (set) {
    case EncodeSet::Opaque:
        return false;
    case EncodeSet::Fragment:
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case EncodeSet::Path:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{'
            || c == '}';
    case EncodeSet::Userinfo:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{'
            || c == '}' || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\'
            || c == ']' || c == '^' || c == '|';
    }
    return false;
}

std::string percent_encode(std::string_view text, EncodeSet set)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // With a signed char, bytes from 0x80 up would give a negative index into digits. 0xE9
        // gives 14 and 9, so "%E9".
        auto c = static_cast<unsigned char>(ch);
        if (needs_encoding(c, set)) {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string percent_decode(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' without two hex digits after it is copied as it stands, so stoi only sees digits
        // it can read. The text is decoded once: "%2541" gives "%41".
        if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            out += char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool forbidden_host_char(unsigned char c, bool opaque)
{
    if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' || c == '<'
        || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|')
        return true;
    // An opaque host keeps its escapes, so '%' may stay in it. A special host arrives decoded, and
    // a '%' still there is refused.
    if (opaque)
        return false;
    return c < 0x20 || c == '%' || c == 0x7f;
}

std::optional<std::string> parse_host(std::string_view input, bool special)
{
    if (input.starts_with('[')) {
        // "[]" is refused: at least one character must stand between the brackets. Letters are
        // lower cased, so "[::AB]" becomes "[::ab]".
        if (!input.ends_with(']') || input.size() < 3)
            return std::nullopt;
        std::string out = "[";
        for (char c : input.substr(1, input.size() - 2)) {
            if (!is_hex(c) && c != ':' && c != '.')
                return std::nullopt;
            out += lower(c);
        }
        return out + "]";
    }
    if (!special) {
        for (char c : input)
            if (forbidden_host_char(static_cast<unsigned char>(c), true))
                return std::nullopt;
        return percent_encode(input, EncodeSet::Opaque);
    }
    // Decoded before the check, so that an escaped delimiter is caught: "a%2Fb" becomes "a/b" and
    // is refused, while "ex%41mple" becomes "example".
    std::string host = percent_decode(input);
    if (host.empty())
        return std::nullopt;
    for (char& c : host) {
        if (forbidden_host_char(static_cast<unsigned char>(c), false))
            return std::nullopt;
        c = lower(c);
    }
    return host;
}

// Removes "." and ".." segments; `path` starts with "/".
std::string normalise_path(std::string_view path, bool special)
{
    std::vector<std::string> segments;
    size_t start = 1;
    bool trailing = false;
    // With a slash at the end, start reaches path.size() and one more pass adds an empty segment,
    // which keeps that slash: "/a/" gives "a" and "", joined as "/a/".
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && path[end] != '/' && !(special && path[end] == '\\'))
            ++end;
        std::string segment(path.substr(start, end - start));
        std::string folded = segment;
        std::transform(folded.begin(), folded.end(), folded.begin(), lower);
        bool last = end >= path.size();
        // Escaped dots count as dots in either letter case, so "/a/%2E%2E/b" gives "/b". At the
        // root there is nothing to pop, and "/../a" gives "/a".
        if (folded == ".." || folded == ".%2e" || folded == "%2e." || folded == "%2e%2e") {
            if (!segments.empty())
                segments.pop_back();
            // A dot segment at the end names a folder, so the slash stays: "/a/b/.." gives "/a/".
            trailing = last;
        } else if (folded == "." || folded == "%2e") {
            trailing = last;
        } else {
            // Stores the segment in its own letter case; folded serves the dot test alone.
            segments.push_back(percent_encode(segment, EncodeSet::Path));
            trailing = false;
        }
        start = end + 1;
    }
    std::string out;
    for (auto const& s : segments)
        out += "/" + s;
    if (trailing || out.empty())
        out += "/";
    return out;
}

}

std::optional<unsigned> default_port(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

std::optional<ParsedUrl> parse_url(std::string_view raw)
{
    // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20)
        raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20)
        raw.remove_suffix(1);
    // Done before the scheme is read, so a scheme split by a newline is joined again. The views
    // taken below point into text, which must not change after that.
    std::string text;
    for (char c : raw)
        if (c != '\t' && c != '\n' && c != '\r')
            text += c;

    ParsedUrl url;
    size_t colon = text.find(':');
    // A relative "/a:b" fails here on its first character, and "a/b:c" fails in the loop below on
    // the '/'.
    if (colon == std::string::npos || colon == 0 || !is_alpha(text[0]))
        return std::nullopt;
    for (size_t i = 0; i < colon; ++i) {
        char c = text[i];
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
        url.scheme += lower(c);
    }
    bool special = is_special(url.scheme);
    std::string_view rest = std::string_view(text).substr(colon + 1);

    // The fragment is cut first because a '?' after '#' belongs to it: "/p#a?b" has no query. A
    // '?' with nothing after it sets an empty query, not an absent one.
    auto split_off = [&](std::string_view& s) {
        size_t hash = s.find('#');
        if (hash != std::string_view::npos) {
            url.fragment = percent_encode(s.substr(hash + 1), EncodeSet::Fragment);
            s = s.substr(0, hash);
        }
        size_t question = s.find('?');
        if (question != std::string_view::npos) {
            url.query = percent_encode(s.substr(question + 1), special ? EncodeSet::SpecialQuery : EncodeSet::Query);
            s = s.substr(0, question);
        }
    };

    auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };
    bool authority = false;
    if (url.scheme == "file") {
        if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
            rest.remove_prefix(2);
            authority = true;
        }
    } else if (special) {
        while (!rest.empty() && is_slash(rest.front()))
            rest.remove_prefix(1);
        authority = true;
    } else if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        authority = true;
    }

    if (!authority) {
        // A path that does not start with '/' stays opaque unless the scheme is file, so its dot
        // segments are kept: "foo:a/../b" has path "a/../b".
        split_off(rest);
        if (url.scheme == "file")
            url.path = normalise_path(rest.starts_with('/') || rest.starts_with('\\') ? rest : "/" + std::string(rest), true);
        else if (rest.starts_with('/'))
            url.path = normalise_path(rest, false);
        else
            url.path = percent_encode(rest, EncodeSet::Opaque);
        if (url.scheme == "file")
            url.has_authority = true;
        return url;
    }

    url.has_authority = true;
    size_t end = 0;
    while (end < rest.size() && !is_slash(rest[end]) && rest[end] != '?' && rest[end] != '#')
        ++end;
    std::string_view auth = rest.substr(0, end);
    std::string_view tail = rest.substr(end);

    // The last '@' ends the userinfo, and earlier ones are encoded: "x@y@h" has userinfo "x%40y"
    // and host "h".
    size_t at = auth.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view userinfo = auth.substr(0, at);
        size_t split = userinfo.find(':');
        url.userinfo = percent_encode(userinfo.substr(0, split), EncodeSet::Userinfo);
        if (split != std::string_view::npos && split + 1 < userinfo.size())
            url.userinfo += ":" + percent_encode(userinfo.substr(split + 1), EncodeSet::Userinfo);
        auth = auth.substr(at + 1);
    }
    std::string_view host_text = auth;
    size_t port_colon = auth.rfind(':');
    // A ':' with a ']' after it lies inside the brackets: "[::1]" has no port, "[::1]:81" has port
    // 81.
    if (port_colon != std::string_view::npos && auth.find(']', port_colon) == std::string_view::npos) {
        host_text = auth.substr(0, port_colon);
        std::string_view port_text = auth.substr(port_colon + 1);
        if (!port_text.empty()) {
            unsigned long port = 0;
            for (char c : port_text) {
                if (!is_digit(c))
                    return std::nullopt;
                port = port * 10 + unsigned(c - '0');
                // Tested after each digit, so port cannot overflow however long the text is.
                if (port > 65535)
                    return std::nullopt;
            }
            if (default_port(url.scheme) != unsigned(port))
                url.port = unsigned(port);
        }
    }
    if (host_text.empty()) {
        if (special && url.scheme != "file")
            return std::nullopt;
        if (url.port || !url.userinfo.empty())
            return std::nullopt;
    } else {
        auto host = parse_host(host_text, special);
        if (!host)
            return std::nullopt;
        url.host = *host;
        if (url.scheme == "file" && url.host == "localhost")
            url.host.clear();
    }

    // tail is empty or starts with a slash, '?' or '#'. After the cut it is empty or has the
    // leading slash that normalise_path skips.
    split_off(tail);
    if (special)
        url.path = normalise_path(tail.empty() ? std::string_view("/") : tail, true);
    else
        url.path = tail.empty() ? std::string() : normalise_path(tail, false);
    return url;
}

std::string ParsedUrl::serialize() const
{
    std::string out = scheme + ":";
    // The flag decides, not the host, since an empty host still needs its "//".
    if (has_authority) {
        out += "//";
        if (!userinfo.empty())
            out += userinfo + "@";
        out += host;
        if (port)
            out += ":" + std::to_string(*port);
    }
    out += path;
    if (query)
        out += "?" + *query;
    if (fragment)
        out += "#" + *fragment;
    return out;
}

}

/*
 * Keeps the record of an agent's session and written files by applying its event lines one at a
 * time. A write is recorded in two steps: the call parks its path under the call's id, and a
 * successful result with that id moves it to the touched list, so lines must be applied in the
 * order they were logged. Rebuilding replays a log through the same per-line function into an
 * empty record, then merges it with the current one.
 */
#include "sessions/provenance.h"

#include "base/utf8.h"
#include "base/unicode_text.h"
#include "json/reader.h"
#include "platform/regular_files.h"
#include "sessions/line_reader.h"

#include <algorithm>
#include <array>

namespace ostley::sessions {

namespace {

constexpr std::array<std::string_view, 6> WriteTools { "edit", "edit_file", "write_file", "create_file", "str_replace", "apply_patch" };

char folded(char c, bool windows)
{
    if (!windows)
        return c;
    if (c == '\\')
        return '/';
    // Only ASCII letters are folded; other bytes must match exactly.
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool is_separator(char c, bool windows) { return c == '/' || (windows && c == '\\'); }

std::optional<std::string_view> string_member(json::Value const& object, std::string_view key)
{
    auto const* found = object.find(key);
    if (!found || !found->is_string())
        return std::nullopt;
    return std::string_view(found->as_string());
}

}

bool insert_touched(std::vector<std::string>& list, std::string_view path)
{
    if (list.size() >= MaxTouched || std::ranges::find(list, path) != list.end())
        return false;
    list.emplace_back(path);
    return true;
}

std::optional<std::string> tool_input_paths(std::string_view tool_name, json::Value const& input)
{
    if (std::ranges::find(WriteTools, tool_name) == WriteTools.end() || !input.is_object())
        return std::nullopt;
    for (auto key : { "path", "file_path", "file", "filename" }) {
        auto text = string_member(input, key);
        if (!text)
            continue;
        // The first string decides: a blank one is no path, whatever the later keys hold.
        if (trim_unicode(*text).empty())
            return std::nullopt;
        // The path is returned untrimmed; trimming only served to detect a blank one.
        return std::string(*text);
    }
    return std::nullopt;
}

std::string normalize_touched_path(std::string_view root, std::string_view path)
{
    // Must be decided before the trailing separators go, as it tells whether a backslash is one of
    // them.
    bool windows = root.size() >= 2 && root[1] == ':';
    while (!root.empty() && is_separator(root.back(), windows))
        root.remove_suffix(1);
    if (!root.empty() && path.size() > root.size()) {
        bool same = std::ranges::equal(root, path.substr(0, root.size()),
            [&](char a, char b) { return folded(a, windows) == folded(b, windows); });
        // The separator test keeps sibling folders apart: with root "/home/app",
        // "/home/application/x" stays whole. With root "C:\Work\", "c:/work/src/a.c" becomes
        // "src/a.c"; the part that is kept retains its own case and slashes.
        if (same && is_separator(path[root.size()], windows) && path.size() > root.size() + 1)
            return std::string(path.substr(root.size() + 1));
    }
    if (path.size() > 2 && path[0] == '.' && is_separator(path[1], windows))
        return std::string(path.substr(2));
    return std::string(path);
}

bool collect_tool_paths(Provenance& provenance, AgentLine const& line, std::string_view root)
{
    // Only a line that reads as JSON as it stands: a mended line is not what the agent wrote.
    if (!line.as_written)
        return false;

    if (auto const* ready = line.as<agent_event::Ready>()) {
        auto session = text_of(ready->session);
        // The first valid session id stays; later "ready" lines cannot replace it.
        if (!session || !provenance.session.empty() || !is_session_id(*session))
            return false;
        provenance.session = std::string(*session);
        return true;
    }

    if (auto const* result = line.as<agent_event::ToolResult>()) {
        auto id = text_of(result->id);
        if (!id || !result->ok.is_bool())
            return false;
        auto& pending = provenance.pending_writes;
        auto found = std::ranges::find_if(pending, [&](auto const& write) { return write.first == *id; });
        if (found == pending.end())
            return false;
        // Taken out before the erase, which invalidates `found`.
        std::string path = std::move(found->second);
        pending.erase(found);
        // A failed write is closed as well, but its path is dropped. A result whose `ok` is not a
        // boolean returned earlier and leaves the write pending.
        return result->ok.as_bool() && insert_touched(provenance.touched, path);
    }

    if (auto const* tool = line.as<agent_event::Tool>()) {
        auto name = text_of(tool->name);
        if (!name)
            return false;
        auto path = tool_input_paths(*name, tool->input);
        if (!path)
            return false;
        std::string normalized = normalize_touched_path(root, *path);
        if (auto id = text_of(tool->id); id && !id->empty()) {
            // When 500 writes are already open the new one is not parked, and its result will find
            // no match. The return is false either way because `touched` has not changed yet.
            if (provenance.pending_writes.size() < MaxTouched)
                provenance.pending_writes.emplace_back(std::string(*id), std::move(normalized));
            return false;
        }
        // Without an id no result could be matched to the call, so its path is recorded at once.
        return insert_touched(provenance.touched, normalized);
    }
    return false;
}

bool collect_tool_paths(Provenance& provenance, std::string_view line, std::string_view root)
{
    return collect_tool_paths(provenance, read_agent_line(line), root);
}

Provenance touched_files_from_lines(Provenance const& current, std::filesystem::path const& log_path, std::string_view root)
{
    Provenance from_log;
    if (auto log = platform::open_regular_file(log_path)) {
        // With no limit on line length the reader never reports Overlong, so the loop ends only at
        // End or at the break below. `lines` refers to the open file, which must outlive it.
        LineReader lines(*log, UINT64_MAX, SIZE_MAX, 8192);
        while (lines.next() == LineReader::Read::Line) {
            auto line = lines.line();
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            // Reading stops at the first line that is not UTF-8; what earlier lines gave is kept.
            if (!is_utf8(line))
                break;
            collect_tool_paths(from_log, line, root);
        }
    }

    Provenance rebuilt;
    rebuilt.session = current.session.empty() ? from_log.session : current.session;
    // Current paths go in first, so when the cap of 500 is reached it is the log's paths that are
    // left out. Normalising both sides lets "./a.c" and "a.c" merge into one entry.
    for (auto const& path : current.touched)
        insert_touched(rebuilt.touched, normalize_touched_path(root, path));
    for (auto const& path : from_log.touched)
        insert_touched(rebuilt.touched, normalize_touched_path(root, path));
    // Open writes come from the log alone; those in `current` are not carried over.
    rebuilt.pending_writes = std::move(from_log.pending_writes);
    return rebuilt;
}

}

/*
 * Finds the newest hand-off record in a session's folder, checks it and joins it with its review
 * and explain records into one JSON view; a second path writes the review marker. Reading goes
 * from the session id to the open folder, its entries, the newest name and then the records, and a
 * failure before the hand-off is accepted gives the empty view, while marking answers an error. No
 * state is kept between calls: the two paths meet on disk, where the marker written by one is the
 * record the other looks for.
 */
#include "worktrees/handoff_panel.h"

#include "base/clock.h"
#include "json/json.h"

#include <algorithm>
#include <chrono>

namespace ostley::worktrees {

namespace {

    namespace fs = std::filesystem;

    constexpr std::uint64_t largest_record = 524'288;

    bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    // Has no "explain" key, unlike the filled view, which carries that key even when its value is
    // null.
    json::Value empty_view()
    {
        return json::Value(json::Object { { "handoff", nullptr }, { "reviewed", nullptr }, { "session", nullptr } });
    }

    // A hand-off file's id: the text between "handoff-" and ".json".
    std::optional<std::string_view> id_in_name(std::string_view name)
    {
        constexpr std::string_view prefix = "handoff-";
        constexpr std::string_view suffix = ".json";
        // 13 is the length of prefix and suffix together (8 + 5), so the subtraction below can't
        // wrap around. "handoff-.json" passes here with an empty id, which is_handoff_id then
        // refuses.
        if (name.size() < 13 || !name.starts_with(prefix) || !name.ends_with(suffix))
            return std::nullopt;
        // For "handoff-ho-1a.json", 18 characters long, this takes 18 - 8 - 5 = 5 characters from
        // position 8: "ho-1a".
        auto id = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (!is_handoff_id(id))
            return std::nullopt;
        return id;
    }

    // The session's hand-off folder, when it is a real folder.
    std::optional<platform::Fd> open_handoff_folder(fs::path const& sessions_dir, std::string_view session)
    {
        // The session becomes part of a path here without a check of its own, so callers must have
        // passed it through is_handoff_session.
        auto folder = platform::join_no_symlink(sessions_dir.string(), { std::string(session) + ".handoff" });
        if (!folder)
            return std::nullopt;
        // Asked of the open descriptor, not of the path, so the answer is about the very folder
        // that is handed back.
        auto status = platform::status_of(folder->get());
        if (!status || status->kind != platform::EntryKind::Folder)
            return std::nullopt;
        return std::move(*folder);
    }

    // A record of the folder: a regular file reached without a link, at most 512 KiB of UTF-8 JSON.
    std::optional<json::Value> read_record(fs::path const& sessions_dir, std::string_view session, std::string const& name)
    {
        auto text = platform::read_file_in_root(sessions_dir.string(), { std::string(session) + ".handoff", name });
        // A failed read, a read that yields no text and an oversized record all count as no
        // record; exactly 524288 bytes still passes.
        if (!text || !*text || (*text)->size() > largest_record)
            return std::nullopt;
        auto value = json::parse(**text);
        if (!value)
            return std::nullopt;
        return std::move(*value);
    }

    // A missing key or a value of another type counts as a mismatch, not as an error.
    bool has_string(json::Value const& value, std::string_view key, std::string_view expected)
    {
        auto const* member = value.find(key);
        return member && member->is_string() && member->as_string() == expected;
    }

}

bool is_handoff_id(std::string_view text)
{
    // The bounds include the three characters of "ho-": 4 is one digit, 67 is 64. With only
    // hexadecimal digits after it, an id can't bring a path separator or a dot into a file name
    // built from it.
    return text.size() >= 4 && text.size() <= 67 && text.starts_with("ho-") && std::ranges::all_of(text.substr(3), is_hex);
}

bool is_handoff_session(std::string_view text)
{
    // Neither "/" nor "." is allowed, so the session followed by ".handoff" stays a single path
    // component.
    auto allowed = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; };
    return !text.empty() && text.size() <= 80 && std::ranges::all_of(text, allowed);
}

std::optional<std::string> newest_handoff_file(std::vector<platform::EntryStatus> const& entries)
{
    platform::EntryStatus const* newest = nullptr;
    for (auto const& entry : entries) {
        if (!id_in_name(entry.name) || entry.kind == platform::EntryKind::Folder || entry.kind == platform::EntryKind::Link)
            continue;
        // With times 5, 9, 9 the third entry wins, because an equal time replaces the current
        // choice.
        if (!newest || entry.modified_ns >= newest->modified_ns)
            newest = &entry;
    }
    if (!newest)
        return std::nullopt;
    return newest->name;
}

json::Value read_handoff(std::optional<fs::path> const& sessions_dir, std::optional<std::string> const& session)
{
    if (!sessions_dir || !session || !is_handoff_session(*session))
        return empty_view();
    auto folder = open_handoff_folder(*sessions_dir, *session);
    if (!folder)
        return empty_view();
    auto entries = platform::list_folder_entries(*folder);
    // A folder that can't be listed is treated like one without hand-offs.
    auto name = entries ? newest_handoff_file(*entries) : std::nullopt;
    if (!name)
        return empty_view();
    auto handoff = read_record(*sessions_dir, *session, *name);
    // Only the newest file is considered: when it fails these checks, no older hand-off is tried
    // in its place.
    if (!handoff || !has_string(*handoff, "schema", "HandoffArtifact/1") || !has_string(*handoff, "redaction", "ok"))
        return empty_view();
    // The records beside it are found by the id the hand-off itself carries, not its file's name.
    auto const* id = handoff->find("handoff_id");
    // The id comes from the file's content and goes into two more file names below, so it has to
    // pass the same check as an id from a caller.
    if (!id || !id->is_string() || !is_handoff_id(id->as_string()))
        return empty_view();
    // A marker that is missing, unreadable or in another state only leaves "reviewed" null; the
    // hand-off is still shown.
    auto reviewed = read_record(*sessions_dir, *session, "reviewed-" + id->as_string() + ".json");
    if (reviewed && !has_string(*reviewed, "state", "REVIEWED"))
        reviewed.reset();
    auto explain = read_record(*sessions_dir, *session, "explain-" + id->as_string() + ".json");
    if (explain) {
        // The schema sits in the nested "plan" object, not at the top level of the explain record.
        auto const* plan = explain->find("plan");
        if (!plan || !has_string(*plan, "schema", "ExplanationPlan/1"))
            explain.reset();
    }
    // `id` points into the hand-off, so both lookups that use it must be done before the hand-off
    // is moved into the result.
    return json::Value(json::Object {
        { "explain", explain ? std::move(*explain) : json::Value() },
        { "handoff", std::move(*handoff) },
        { "reviewed", reviewed ? std::move(*reviewed) : json::Value() },
        { "session", *session },
    });
}

Result<json::Value> mark_handoff_reviewed(
    std::optional<fs::path> const& sessions_dir, std::string_view session, std::string_view handoff_id, std::string_view via)
{
    // Checked before the disk is touched, so that neither id can lead out of the hand-off folder.
    if (!is_handoff_session(session) || !is_handoff_id(handoff_id) || (via != "section_opened" && via != "question_asked"))
        return fail("invalid review record");
    auto folder = sessions_dir ? open_handoff_folder(*sessions_dir, session) : std::nullopt;
    if (!folder)
        return fail("no handoff for this task");
    auto id = std::string(handoff_id);
    // A marker is written only for a hand-off that exists as a regular file, so a well-formed but
    // unknown id leaves nothing behind.
    auto handoff = platform::entry_status(*folder, "handoff-" + id + ".json");
    if (!handoff || handoff->kind != platform::EntryKind::File)
        return fail("no such handoff");
    auto name = "reviewed-" + id + ".json";
    // No entry, or a regular file from an earlier review, lets the write go ahead.
    if (auto existing = platform::entry_status(*folder, name);
        existing && (existing->kind == platform::EntryKind::Folder || existing->kind == platform::EntryKind::Link))
        return fail("refusing a non-file record");
    // read_handoff accepts the marker only with exactly this "state", so the two must change
    // together.
    json::Value marker(json::Object { { "at", unix_millis_now() }, { "handoff_id", id }, { "state", "REVIEWED" }, { "via", via } });
    auto path = *sessions_dir / (std::string(session) + ".handoff") / name;
    TRY(platform::write_file_at(*folder, name, json::write_compact(marker), path.string()));
    return marker;
}

}

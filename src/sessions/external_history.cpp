/*
 * Locates other tools' JSON-lines transcripts and converts their most recent lines into redacted
 * entries. A path first goes through session_file_under_root, which yields a canonical path inside
 * a known root; open_session_file then descends from that root again, so the earlier check is not
 * relied on alone when the file is opened. read_file_tail supplies the parsed lines, and the
 * source decides whether the Claude Code or the Codex converter reads them. Nothing is kept
 * between calls: the roots are looked up afresh each time.
 */
#include "sessions/external_history.h"

#include "json/record.h"
#include "platform/folder.h"
#include "platform/known_folders.h"
#include "platform/regular_files.h"
#include "sessions/line_reader.h"
#include "sessions/redact.h"
#include "sessions/transcript_text.h"
#include "base/unicode_text.h"

#include <deque>

namespace ostley::sessions {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t TailLimit = 8'388'608;
constexpr std::size_t LineKeep = 1'048'576;
constexpr std::size_t TailEntries = 200;
// Counted in characters, not bytes, and applied to each entry separately.
constexpr std::size_t EntryCharacters = 20'000;
constexpr std::string_view CutNote = "(truncated) \u2014 showing only the most recent part of a very large transcript";
constexpr std::string_view OverlongNote = "(truncated) \u2014 a very large entry was skipped";

// Compares whole path components, so "/a/bc" is not below "/a/b" although the text begins the
// same. Both paths must already be canonical, because ".." and links are not resolved here. The
// root itself also passes.
bool starts_below(fs::path const& path, fs::path const& root)
{
    auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return root_end == root.end();
}

// The lines of an open transcript from where `limit` bytes before its end start (the whole file
// when it is no larger), each handed to `take`. Answers whether the start of the file was left out.
template<typename Take>
bool read_file_tail(platform::Fd const& file, std::uint64_t limit, Take const& take)
{
    auto stamp = platform::file_stamp(file);
    bool cut = stamp && stamp->size > limit;
    // A failed seek still answers true, so the caller shows the note about the missing start
    // instead of an apparently empty transcript.
    if (cut && !platform::seek_to(file, stamp->size - limit))
        return true;
    LineReader lines(file, limit, LineKeep);
    // The seek lands on an arbitrary byte: a file of 10,000,000 bytes is read from byte 1,611,392,
    // usually in the middle of a line. That remainder is not valid JSON on its own, so it is
    // discarded.
    if (cut)
        (void)lines.next(); // the partial first line
    json::SkimDocument line;
    while (true) {
        auto read = lines.next();
        if (read == LineReader::Read::End)
            return cut;
        // An overlong line is passed on as an empty optional so that the caller can mark its
        // place, whereas a line that does not parse is skipped without a trace.
        if (read == LineReader::Read::Overlong)
            take(std::nullopt);
        else if (line.parse(lines.line()))
            take(line.root());
    }
}

}

std::vector<SessionRoot> external_agent_dirs()
{
    std::vector<SessionRoot> roots;
    auto home = platform::home_folder();
    if (!home)
        return roots;
    for (auto [source, relative] : { std::pair { "claude", ".claude/projects" }, std::pair { "codex", ".codex/sessions" } }) {
        // A tool's folder that cannot be resolved is left out. Storing the resolved path matters
        // because session_file_under_root compares canonical paths with it.
        if (auto canonical = platform::real_path(*home / relative))
            roots.push_back({ source, *canonical });
    }
    return roots;
}

std::optional<fs::path> session_file_under_root(fs::path const& root, fs::path const& path)
{
    // NoFollow looks at the last component itself, so a link to a transcript is refused here.
    // Links in the folders above it are resolved by real_path below, and the result must still lie
    // under the root.
    auto status = platform::path_status(path, platform::Links::NoFollow);
    if (!status || status->kind != platform::EntryKind::File || path.extension() != ".jsonl")
        return std::nullopt;
    auto canonical = platform::real_path(path);
    if (!canonical || !starts_below(*canonical, root))
        return std::nullopt;
    return *canonical;
}

std::optional<platform::Fd> open_session_file(fs::path const& root, fs::path const& file)
{
    std::vector<std::string> components;
    for (auto const& part : file.lexically_relative(root)) {
        // A ".." means that the file is not below the root, so nothing is opened.
        if (part == "..")
            return std::nullopt;
        components.push_back(part.string());
    }
    auto opened = platform::open_regular_beneath(root, components);
    if (!opened)
        return std::nullopt;
    return std::move(*opened);
}

std::optional<TranscriptEntry> claude_transcript_entry(json::Skim line)
{
    auto message = line.find("message");
    if (!message)
        return std::nullopt;
    auto role = message->find("role");
    auto role_text = role ? role->string() : std::nullopt;
    // A line without a textual role yields no entry, unlike a Codex line, where a missing role
    // means "user".
    if (!role_text)
        return std::nullopt;
    auto text = content_text(message->find("content"));
    if (text.empty())
        return std::nullopt;
    return TranscriptEntry { std::move(*role_text), std::move(text) };
}

std::optional<CodexMessage> codex_message(json::Skim line)
{
    auto payload = line.find("payload");
    auto type = line.find("type");
    if (!payload || !type || !type->is_string())
        return std::nullopt;
    // Two line shapes are accepted: type "message" directly, or type "response_item" whose payload
    // has type "message".
    if (!type->is_string_equal("message")) {
        auto inner = payload->find("type");
        if (!type->is_string_equal("response_item") || !inner || !inner->is_string_equal("message"))
            return std::nullopt;
    }
    std::string role = "user";
    if (auto named = payload->find("role"); named && named->is_string()) {
        // A missing or non-string role stays "user", while any other named role, such as "system",
        // rejects the line.
        if (named->is_string_equal("assistant"))
            role = "assistant";
        else if (!named->is_string_equal("user"))
            return std::nullopt;
    }
    return CodexMessage { std::move(role), payload->find("content") };
}

std::optional<TranscriptEntry> codex_transcript_entry(json::Skim line)
{
    auto message = codex_message(line);
    if (!message)
        return std::nullopt;
    auto text = content_text(message->content);
    // The markup test applies to user messages only; an assistant message with the same text is
    // kept.
    if (text.empty() || (message->role == "user" && is_command_markup(text)))
        return std::nullopt;
    return TranscriptEntry { std::move(message->role), std::move(text) };
}

TranscriptEntry assistant_note_entry(std::string text) { return TranscriptEntry { "assistant", std::move(text) }; }

std::string truncate_marked(std::string_view text, std::size_t limit)
{
    // The marker comes on top of the limit: with a limit of 20,000, a text of 20,001 characters
    // becomes 20,014 long, while one of exactly 20,000 is returned unmarked.
    if (scalar_count(text) <= limit)
        return std::string(text);
    return std::string(scalar_prefix(text, limit)) + " \u2026 (truncated)";
}

std::vector<TranscriptEntry> external_transcript_tail(std::string_view source, fs::path const& root, fs::path const& file)
{
    auto opened = open_session_file(root, file);
    if (!opened)
        return {};
    bool codex = source == "codex";
    std::deque<TranscriptEntry> ring;
    auto keep = [&](TranscriptEntry entry) {
        // Dropping the oldest entry first bounds memory while the file is read forwards: of 250
        // entries, numbers 51 to 250 remain. Notes for overlong lines take up places too.
        if (ring.size() == TailEntries)
            ring.pop_front();
        ring.push_back(std::move(entry));
    };
    bool cut = read_file_tail(*opened, TailLimit, [&](std::optional<json::Skim> const& line) {
        if (!line)
            keep(assistant_note_entry(std::string(OverlongNote)));
        else if (auto entry = codex ? codex_transcript_entry(*line) : claude_transcript_entry(*line))
            keep(std::move(*entry));
    });
    std::vector<TranscriptEntry> entries;
    entries.reserve(ring.size() + 1);
    // The note is added outside the ring, so it displaces no entry and the answer can hold 201.
    if (cut)
        entries.push_back(assistant_note_entry(std::string(CutNote)));
    for (auto& entry : ring)
        entries.push_back(std::move(entry));
    // Redaction comes before shortening, since a secret cut in half at the limit might no longer
    // be recognised. Doing both after the ring is complete spares the work for entries that were
    // pushed out.
    for (auto& entry : entries)
        entry.text = truncate_marked(redact_secrets(entry.text), EntryCharacters);
    return entries;
}

std::vector<TranscriptEntry> external_transcript_tail(std::string_view source, fs::path const& file)
{
    // Any source other than "codex" is treated as Claude Code, matching the converter choice in
    // the overload that does the reading.
    std::string_view wanted = source == "codex" ? "codex" : "claude";
    for (auto const& root : external_agent_dirs()) {
        if (root.source != wanted)
            continue;
        if (auto canonical = session_file_under_root(root.folder, file))
            return external_transcript_tail(source, root.folder, *canonical);
    }
    return {};
}

std::string read_external_transcript(std::string_view path)
{
    for (auto const& root : external_agent_dirs()) {
        // The source passed on is that of the root holding the file, so the line format follows
        // from the location and not from the caller's claim.
        if (auto file = session_file_under_root(root.folder, fs::path(path)))
            return json::to_compact(external_transcript_tail(root.source, root.folder, *file));
    }
    return "[]";
}

}

/*
 * Finds, reads and summarises the agent's session files. For the list, collect_agent_sessions
 * skims each file into SessionFacts without building its messages, turns the facts into a JSON
 * summary, sorts by update time and writes an array. A cache, when given, saves reading files
 * whose stamp has not changed. Titles come from the first user prompt, which is redacted before it
 * is cut. The status depends on the session file and also on the lock file beside it, which limits
 * what may be cached.
 */
#include "sessions/session_store.h"

#include "json/writer.h"
#include "platform/folder.h"
#include "platform/known_folders.h"
#include "platform/this_process.h"
#include "platform/regular_files.h"
#include "json/skim.h"
#include "sessions/prompt_title.h"
#include "sessions/redact.h"
#include "sessions/session_id.h"
#include "sessions/text_chars.h"
#include "sessions/transcript_text.h"
#include "base/unicode_text.h"
#include "tools/text.h"
#include "json/reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>

namespace ostley::sessions {

namespace fs = std::filesystem;

namespace {

// Both limits count Unicode scalars. Up to 64 are kept whole; a longer title is cut to at most 63,
// which leaves room for the ellipsis.
constexpr std::size_t TitleLimit = 64;
constexpr std::size_t CutLimit = 63;
constexpr std::string_view TaskMarker = "Task: ";

// Splits at runs of white space and joins the words with single spaces.
std::string collapse_white_space(std::string_view text)
{
    std::string out;
    // Set by white space only once something has been written, and turned into a space only when
    // another character follows, so neither end gets one.
    bool pending = false;
    for (std::size_t at = 0; at < text.size();) {
        auto c = char_at(text, at);
        if (is_unicode_white_space(c.value)) {
            pending = !out.empty();
        } else {
            if (pending)
                out.push_back(' ');
            pending = false;
            out.append(text.substr(at, c.length));
        }
        at += c.length;
    }
    return out;
}

// The text before the first '.', '!' or '?' that ends the text or stands before white space.
std::string_view first_sentence(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        auto c = char_at(text, at);
        if (c.value == '.' || c.value == '!' || c.value == '?') {
            auto next = char_at(text, at + c.length);
            // A mark inside a word does not end the sentence: "Update v1.2 docs. Then test" gives
            // "Update v1.2 docs". A length of 0 means the end of the text.
            if (next.length == 0 || is_unicode_white_space(next.value)) {
                auto sentence = trim_unicode(text.substr(0, at));
                // With nothing before the mark, as in "? help", the whole text is better than an
                // empty title.
                return sentence.empty() ? text : sentence;
            }
        }
        at += c.length;
    }
    return text;
}

// Expects words separated by single spaces, as collapse_white_space leaves them.
std::string cut_at_words(std::string_view text)
{
    if (scalar_count(text) <= TitleLimit)
        return std::string(text);
    std::string taken;
    std::size_t taken_count = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(' ', start);
        if (end == std::string_view::npos)
            end = text.size();
        auto word = text.substr(start, end - start);
        auto count = scalar_count(word);
        // ">=" reserves the space that goes before the word. With 50 taken, a word of 12 fits, as
        // 50 + 1 + 12 = 63; a word of 13 does not.
        if (taken_count + count >= CutLimit)
            break;
        if (start > 0) {
            taken.push_back(' ');
            ++taken_count;
        }
        taken.append(word);
        taken_count += count;
        start = end + 1;
    }
    // `start` is still 0 when not even the first word fitted, so that word is cut in the middle.
    if (start == 0)
        taken = scalar_prefix(text, CutLimit);
    return taken + "\u2026";
}

// The view points into `object`, which must outlive it.
std::optional<std::string_view> string_in(json::Value const& object, std::string_view key)
{
    auto const* member = object.find(key);
    if (!member || !member->is_string())
        return std::nullopt;
    return std::string_view(member->as_string());
}

// What a summary needs of one session file, read without building the file's messages.
struct SessionFacts {
    std::optional<std::string> id;
    std::size_t message_count { 0 };
    std::optional<std::string> first_prompt; // the first user message's text
    // Overwritten by each message in turn, so a last message without a string role leaves it
    // empty.
    std::optional<std::string> last_role;
    std::optional<std::string> summary;
    std::optional<std::string> status;
    bool in_turn { false };
    bool paused { false };
    std::optional<double> cost;
    std::optional<std::string> cwd;
    std::optional<std::string> project;
    std::optional<std::string> model;
    // Stays 0 when the file has no usable time, which sorts the session after those with a
    // positive one.
    std::int64_t updated { 0 };
    json::Value progress;
};

std::optional<std::string> skim_string(std::optional<json::Skim> const& value)
{
    return value ? value->string() : std::nullopt;
}

// Strings are copied into the facts, so they do not depend on the skimmed text, which
// collect_agent_sessions replaces with the next file.
SessionFacts read_facts(json::Skim document)
{
    SessionFacts facts;
    auto const& top = document;
    facts.id = skim_string(top.find("id"));
    if (auto messages = top.find("messages"); messages && messages->is_array()) {
        for (json::SkimItems items(*messages); items.next();) {
            ++facts.message_count;
            auto message = items.value();
            auto role = message.find("role");
            if (!facts.first_prompt && role && role->is_string_equal("user"))
                facts.first_prompt = content_text(message.find("content"));
            facts.last_role = skim_string(role);
        }
    }
    facts.summary = skim_string(top.find("summary"));
    facts.status = skim_string(top.find("status"));
    if (auto in_turn = top.find("inTurn"))
        facts.in_turn = in_turn->boolean().value_or(false);
    if (auto paused = top.find("paused")) {
        auto cause = paused->find("cause");
        // A "paused" member alone is not enough; its "cause" has to be a string.
        facts.paused = cause && cause->is_string();
    }
    if (auto usage = top.find("usage")) {
        if (auto cost = usage->find("costUsd"); cost && cost->kind() == json::SkimKind::Number)
            facts.cost = cost->value().as_f64();
    }
    facts.cwd = skim_string(top.find("cwd"));
    facts.project = skim_string(top.find("project"));
    facts.model = skim_string(top.find("model"));
    if (auto updated = top.find("updatedAt"); updated && updated->kind() == json::SkimKind::Number) {
        auto number = updated->value();
        // Takes whole numbers that fit a signed 64-bit integer. A fraction such as 1.5, or a value
        // above INT64_MAX, leaves `updated` at 0.
        if (number.kind() == json::Kind::NegInt)
            facts.updated = number.as_i64();
        else if (number.kind() == json::Kind::PosInt && number.as_u64() <= std::uint64_t(INT64_MAX))
            facts.updated = std::int64_t(number.as_u64());
    }
    if (auto progress = top.find("progress"))
        facts.progress = progress->value();
    return facts;
}

// The order decides. An open turn reads as "paused" unless the lock names another host, and a
// pause outranks the stored status. Without a stored status the last role tells: "completed" after
// the assistant, "interrupted" after anyone else, "empty" when there is no message or no role.
std::string status_word(SessionFacts const& facts, fs::path const& lock)
{
    if ((facts.in_turn && !lock_held_elsewhere(lock)) || facts.paused)
        return "paused";
    if (facts.status && !facts.status->empty())
        return *facts.status;
    if (facts.message_count > 0 && facts.last_role)
        return *facts.last_role == "assistant" ? "completed" : "interrupted";
    return "empty";
}

json::Value summary_of(SessionFacts facts, fs::path const& lock)
{
    std::string title = session_title_of_prompt(facts.first_prompt.value_or(""));
    std::string summary;
    if (facts.summary) {
        summary = redact_secrets(trim_unicode(*facts.summary));
    }
    json::Value out = json::Value::object();
    out.set("cost", facts.cost ? json::Value(*facts.cost) : json::Value());
    out.set("cwd", facts.cwd.value_or(""));
    out.set("id", facts.id.value_or(""));
    out.set("messages", json::Value(std::uint64_t(facts.message_count)));
    out.set("model", facts.model.value_or(""));
    out.set("progress", std::move(facts.progress));
    // Falls back to the working directory when the project is absent, not when it is an empty
    // string.
    out.set("project", facts.project ? *facts.project : facts.cwd.value_or(""));
    out.set("status", status_word(facts, lock));
    // Must come before the title is moved into the object below, since the title also serves as
    // the summary when there is none.
    out.set("summary", summary.empty() ? title : summary);
    out.set("title", std::move(title));
    out.set("updated", json::Value(static_cast<long long>(facts.updated)));
    return out;
}

}

std::optional<fs::path> agent_sessions_dir()
{
    auto home = platform::home_folder();
    if (!home)
        return std::nullopt;
    return *home / ".nestrel" / "agent" / "sessions";
}

std::vector<std::string> list_session_ids(fs::path const& folder)
{
    std::vector<std::string> ids;
    auto opened = platform::Folder::open(folder);
    if (!opened)
        return ids;
    for (auto const& entry : opened->list().value_or(std::vector<platform::FolderEntry> {})) {
        std::string_view name(entry.name);
        if (!name.ends_with(".json"))
            continue;
        auto stem = name.substr(0, name.size() - 5);
        // Other JSON files in the folder are passed over unless their stem could be a session id.
        // The ids keep the order of the folder listing.
        if (is_session_id(stem))
            ids.emplace_back(stem);
    }
    return ids;
}

std::optional<json::Value> read_session_record(fs::path const& folder, std::string_view id)
{
    // Comes before the id is made into a file name, which keeps the read inside `folder`.
    if (!is_session_id(id))
        return std::nullopt;
    auto opened = platform::Folder::open(folder);
    if (!opened)
        return std::nullopt;
    auto text = opened->read_file(fmt::format("{}.json", id), session_record_limit);
    if (!text || !is_utf8_text(*text))
        return std::nullopt;
    auto value = json::parse(*text);
    if (!value)
        return std::nullopt;
    return std::move(*value);
}

// Trimmed and decoded so that it can be compared with the "host" string of a lock file.
std::string host_name()
{
    return std::string(trim_unicode(tools::decode_utf8_lossy(platform::host_name())));
}

// True only when the lock can be read, parses and names a non-empty host other than this one. A
// missing or damaged lock therefore counts as not held elsewhere, and status_word then shows an
// open turn as paused.
bool lock_held_elsewhere(fs::path const& lock)
{
    auto text = platform::read_regular_file(lock);
    if (!text)
        return false;
    auto value = json::parse_value(*text);
    if (!value)
        return false;
    auto host = string_in(*value, "host");
    if (!host || host->empty())
        return false;
    return *host != host_name();
}

// Traced for "Some context. Task: fix `foo` bug. Then test": the text after the last "Task: "
// stays, the backticks become spaces, the runs are collapsed, and the first sentence gives "fix
// foo bug".
std::string session_title_of_prompt(std::string_view prompt)
{
    // Redacts the full prompt first, because the later steps cut the text and a shortened secret
    // might no longer match a pattern.
    std::string text = redact_secrets(prompt);
    if (auto fork = fork_prompt_title(text))
        return std::move(*fork);
    text = resume_prompt_title(text);
    if (auto marker = text.rfind(TaskMarker); marker != std::string::npos)
        text.erase(0, marker + TaskMarker.size());
    // A backtick is a single ASCII byte that never occurs inside a multi-byte UTF-8 sequence, so
    // replacing bytes leaves other characters intact.
    std::ranges::replace(text, '`', ' ');
    std::string collapsed = collapse_white_space(text);
    return cut_at_words(first_sentence(collapsed));
}

std::string session_title(json::Array const& messages)
{
    for (auto const& message : messages) {
        // A message without a string role compares unequal and is skipped. The first user message
        // decides, even if a later one would give a better title.
        if (string_in(message, "role") == "user")
            return session_title_of_prompt(content_text(message.find("content")));
    }
    return session_title_of_prompt("");
}

std::string collect_agent_sessions(fs::path const& folder, std::size_t limit, StampCache<std::optional<OwnSummary>>* cache)
{
    std::vector<OwnSummary> listed;
    json::SkimDocument document;
    std::vector<platform::FolderEntry> entries;
    auto opened = platform::Folder::open(folder);
    // When the folder cannot be opened `entries` stays empty, so the loop never touches `opened`
    // and the result is an empty array.
    if (opened)
        entries = opened->list().value_or(std::vector<platform::FolderEntry> {});
    for (auto const& entry : entries) {
        auto path = folder / entry.name;
        if (path.extension() != ".json")
            continue;
        auto file = opened->open_file(entry.name);
        if (!file)
            continue;
        // Taken before the file is read. If the file changes during the read, the answer is stored
        // under the old stamp and the next call, seeing a new one, reads the file again.
        auto stamp = cache ? platform::file_stamp(*file) : std::nullopt;
        if (stamp) {
            if (auto known = cache->find(path.string(), *stamp)) {
                // Two levels of optional: the outer says that the cache knows this file, the inner
                // whether the file gave a summary. A known failure is skipped without reading it
                // again.
                if (*known)
                    listed.push_back(**known);
                continue;
            }
        }
        auto text = platform::read_rest(*file);
        if (!text || !is_utf8_text(*text) || !document.parse(*text)) {
            // Remembers the failure, so a damaged file is not parsed on every call until its time
            // or size changes.
            if (stamp)
                cache->store(path.string(), *stamp, std::nullopt);
            continue;
        }
        auto facts = read_facts(document.root());
        // Read, like `updated`, before the facts are moved into summary_of.
        bool follows_lock = facts.in_turn;
        auto updated = facts.updated;
        auto lock = path;
        lock.replace_extension(".lock");
        listed.push_back({ updated, summary_of(std::move(facts), lock) });
        // The status of an open turn can change with the lock file while the session file keeps
        // its stamp, so a stored summary would go stale unnoticed.
        if (stamp && !follows_lock)
            cache->store(path.string(), *stamp, listed.back());
    }
    // Newest first; equal times keep the order of the folder listing. The limit can be applied
    // only after this, so every session file is examined even when few are listed.
    std::ranges::stable_sort(listed, std::ranges::greater {}, &OwnSummary::updated);
    if (listed.size() > limit)
        listed.resize(limit);
    json::Writer writer;
    writer.begin_array();
    for (auto const& entry : listed)
        writer.value(entry.summary);
    writer.end_array();
    return writer.take();
}

std::string list_agent_sessions()
{
    constexpr std::size_t Listed = 1000;
    auto folder = agent_sessions_dir();
    // Without a home folder the answer is still a valid, empty JSON array.
    return folder ? collect_agent_sessions(*folder, Listed) : std::string("[]");
}

}

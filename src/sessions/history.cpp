#include "sessions/history.h"

#include "json/reader.h"
#include "json/record.h"
#include "platform/folder.h"
#include "platform/known_folders.h"
#include "platform/processors.h"
#include "sessions/external_sessions.h"
#include "sessions/redact.h"
#include "sessions/session_store.h"
#include "base/unicode_text.h"

#include <algorithm>
#include <thread>
#include <unordered_map>

namespace ostley::sessions {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t DefaultLimit = 500;
constexpr std::uint64_t MaxLimit = 20'000;
constexpr std::size_t PhaseLength = 40;
// A transcript summary takes about half a millisecond: a reading thread pays for its start after a
// few files.
constexpr std::size_t FilesPerReader = 4;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Runs `work(i, buffer)` for every i below `count` on a few of the pool's threads, each with a line
// buffer of its own: the transcripts of a first listing are read side by side, each file by one
// thread, on no more threads than the processors this process may use.
template<typename Work>
void for_each_index(SessionCaches& caches, std::size_t count, Work const& work)
{
    std::size_t threads = std::min<std::size_t>(platform::usable_processors(), count / FilesPerReader + 1);
    std::vector<LineBuffer> buffers;
    for (std::size_t i = 0; i < threads; ++i)
        buffers.push_back(caches.line_buffers.take());
    caches.workers.for_each_index(count, threads, [&](std::size_t i, std::size_t worker) { work(i, buffers[worker]); });
    for (auto& buffer : buffers)
        caches.line_buffers.give_back(std::move(buffer));
}

std::optional<std::string> string_member(json::Value const& object, std::string_view key)
{
    auto const* member = object.find(key);
    if (!member || !member->is_string())
        return std::nullopt;
    return member->as_string();
}

std::optional<std::uint64_t> unsigned_member(json::Value const* object, std::string_view key)
{
    auto const* member = object ? object->find(key) : nullptr;
    if (!member || member->kind() != json::Kind::PosInt)
        return std::nullopt;
    return member->as_u64();
}

bool has_visible_text(std::string_view text) { return !trim_unicode(text).empty(); }

std::optional<std::string> phase_text(json::Value const& progress, std::string_view key)
{
    auto text = string_member(progress, key);
    if (!text)
        return std::nullopt;
    return std::string(scalar_prefix(redact_secrets(*text), PhaseLength));
}

// Paths compared component by component, each by its bytes: as the texts compare with the separator
// counting below every other byte.
bool components_before(std::string_view a, std::string_view b)
{
    auto rank = [](char c) { return c == '/' ? 0 : int(static_cast<unsigned char>(c)) + 1; };
    auto [at_a, at_b] = std::ranges::mismatch(a, b);
    if (at_b == b.end())
        return false;
    if (at_a == a.end())
        return true;
    return rank(*at_a) < rank(*at_b);
}

// A transcript found by the walk: its path as text, which is also its key in the caches; the readers
// make a path of it on their own threads.
struct Candidate {
    std::string path;
    platform::FileStamp stamp;
};

// As `fs::path(path).extension() == ".jsonl"` has it: the file's name ends so after at least one
// other character.
bool is_jsonl(std::string_view path)
{
    auto name = path.substr(path.rfind('/') + 1);
    return name.size() > 6 && name.ends_with(".jsonl");
}

bool is_user_transcript(SessionCaches& caches, LineBuffer& buffer, fs::path const& root, std::string_view source, Candidate const& candidate)
{
    if (source != "claude")
        return true;
    auto const& key = candidate.path;
    if (auto known = caches.user_sessions.find(key, candidate.stamp))
        return *known;
    bool own = external_session_meta(buffer, root, candidate.path);
    caches.user_sessions.store(key, candidate.stamp, own);
    return own;
}

// The user-session test of a Claude Code transcript that is likely on the page, from the reading its
// summary needs anyway: the summary is kept, in the cache and in `summary`, for the page's own wave,
// which then reads nothing again and takes it from `summary` without a look-up or a copy.
bool is_user_transcript_summarized(
    SessionCaches& caches, LineBuffer& buffer, fs::path const& root, Candidate const& candidate, std::optional<std::optional<ExternalSession>>& summary)
{
    auto const& key = candidate.path;
    fs::path const path(candidate.path);
    auto read = external_session_summary_and_meta(buffer, root, path, candidate.stamp.modified_ms, candidate.stamp.size);
    bool own = read.own ? *read.own : external_session_meta(buffer, root, path);
    caches.user_sessions.store(key, candidate.stamp, own);
    if (own) {
        caches.history_items.store(key, candidate.stamp, read.summary);
        summary = std::move(read.summary);
    }
    return own;
}

std::optional<ExternalSession> external_history_item(
    SessionCaches& caches, LineBuffer& buffer, fs::path const& root, std::string_view source, Candidate const& candidate)
{
    auto const& key = candidate.path;
    if (auto known = caches.history_items.find(key, candidate.stamp))
        return *known;
    auto item = external_session_summary(buffer, root, candidate.path, source, candidate.stamp.modified_ms, candidate.stamp.size);
    caches.history_items.store(key, candidate.stamp, item);
    return item;
}

// The own sessions' slice, from as many summaries as the window needs and one more.
void own_page(SessionCaches& caches, SessionFolders const& folders, std::uint64_t offset, std::uint64_t limit, std::vector<ExternalSession>& own, std::size_t& own_count)
{
    auto wanted = saturating_add(saturating_add(offset, limit), 1);
    auto listed = json::parse_value(collect_agent_sessions(folders.own, std::size_t(std::min<std::uint64_t>(wanted, SIZE_MAX)), &caches.own_summaries));
    if (!listed || !listed->is_array())
        return;
    auto const& summaries = listed->as_array();
    own_count = summaries.size();
    for (std::size_t i = std::size_t(std::min<std::uint64_t>(offset, own_count)); i < own_count && i - offset < limit; ++i)
        own.push_back(history_item_from_session(summaries[i]));
}

}

std::optional<SessionFolders> agent_session_dirs()
{
    auto home = platform::home_folder();
    if (!home)
        return std::nullopt;
    return SessionFolders { *home / ".nestrel/agent/sessions", *home / ".claude/projects", *home / ".codex/sessions" };
}

std::optional<Progress> progress_from_value(json::Value const* value)
{
    auto pct = unsigned_member(value, "pct");
    auto done = unsigned_member(value, "done");
    auto total = unsigned_member(value, "total");
    auto left = unsigned_member(value, "left");
    if (!pct || !done || !total || !left || *pct > 100 || *total < *done || *left != *total - *done)
        return std::nullopt;
    Progress progress { *pct, *done, *total, *left, phase_text(*value, "phase"), phase_text(*value, "phase_title"), std::nullopt };
    if (auto stale = unsigned_member(value, "stale"); stale && *stale >= 1 && *stale <= *done)
        progress.stale = stale;
    return progress;
}

ExternalSession history_item_from_session(json::Value const& summary)
{
    ExternalSession item;
    item.id = string_member(summary, "id").value_or("");
    item.key = "nestrel:" + item.id;
    item.source = "nestrel";
    auto text = string_member(summary, "summary");
    if (!text || !has_visible_text(*text))
        text = string_member(summary, "title");
    item.title = redact_secrets(text.value_or(""));
    auto project = string_member(summary, "project");
    item.real_cwd = string_member(summary, "cwd").value_or("");
    item.real_project = project && !project->empty() ? *project : item.real_cwd;
    item.project = redact_secrets(item.real_project);
    item.cwd = redact_secrets(item.real_cwd);
    item.updated_ms = unsigned_member(&summary, "updated").value_or(0);
    item.status = string_member(summary, "status").value_or("");
    item.msgs = unsigned_member(&summary, "messages");
    if (auto const* cost = summary.find("cost"); cost && cost->is_number())
        item.cost = cost->as_f64();
    item.model = string_member(summary, "model").value_or("");
    item.progress = progress_from_value(summary.find("progress"));
    return item;
}

HistorySlice scan_external_history(SessionCaches& caches, fs::path const& folder, std::string_view source, std::uint64_t offset, std::uint64_t limit)
{
    auto canonical = platform::real_path(folder);
    if (!canonical)
        return {};
    auto const& root = *canonical;
    // Walked from the canonical root past every link, the paths found are canonical already: a
    // regular "*.jsonl" file among them lies inside the root.
    std::vector<Candidate> found;
    for (auto& file : walk_session_files(root, caches.workers)) {
        if (file.regular && file.stamp && is_jsonl(file.path))
            found.push_back({ std::move(file.path), *file.stamp });
    }
    std::ranges::sort(found, [](Candidate const& a, Candidate const& b) {
        if (a.stamp.modified_ms != b.stamp.modified_ms)
            return a.stamp.modified_ms > b.stamp.modified_ms;
        return components_before(a.path, b.path);
    });
    // Sorting before the user-session test keeps the order the test would leave, and lets the
    // test stop once the window and one more candidate are known: files past them are never read.
    std::uint64_t needed = saturating_add(saturating_add(offset, limit), 1);
    std::vector<Candidate> candidates;
    std::vector<std::size_t> candidate_at; // each candidate's place in `found`
    std::vector<char> keep(found.size(), 0);
    std::vector<std::size_t> unknown;
    // The summaries the test read of the own transcripts at the slice's places in `found`, by place
    // from `offset` (empty inside for a transcript that gave none).
    std::vector<std::optional<std::optional<ExternalSession>>> read_ahead(
        source == "claude" && offset < found.size() ? std::size_t(std::min<std::uint64_t>(limit, found.size() - offset)) : 0);
    for (std::size_t tested = 0; tested < found.size() && candidates.size() < needed;) {
        std::size_t batch = std::min<std::size_t>(found.size() - tested, std::max<std::uint64_t>(64, needed - candidates.size()));
        // What the cache knows is taken here; only the files it does not know are read, side by side.
        unknown.clear();
        for (std::size_t i = tested; i < tested + batch; ++i) {
            if (auto known = source == "claude" ? caches.user_sessions.find(found[i].path, found[i].stamp) : std::optional<bool>(true))
                keep[i] = *known;
            else
                unknown.push_back(i);
        }
        // A transcript at a place the page's slice may take is summarized by the same reading.
        for_each_index(caches, unknown.size(), [&](std::size_t i, LineBuffer& buffer) {
            auto at = unknown[i];
            bool in_slice = at >= offset && at - offset < read_ahead.size();
            keep[at] = in_slice ? is_user_transcript_summarized(caches, buffer, root, found[at], read_ahead[at - offset])
                                : is_user_transcript(caches, buffer, root, source, found[at]);
        });
        for (std::size_t i = tested; i < tested + batch && candidates.size() < needed; ++i) {
            if (keep[i]) {
                candidates.push_back(std::move(found[i]));
                candidate_at.push_back(i);
            }
        }
        tested += batch;
    }
    HistorySlice slice;
    slice.has_more = saturating_add(offset, limit) < candidates.size();
    if (offset >= candidates.size())
        return slice;
    std::size_t first = std::size_t(offset);
    std::size_t count = std::min<std::size_t>(std::size_t(limit), candidates.size() - first);
    std::vector<std::optional<ExternalSession>> items(count);
    unknown.clear();
    for (std::size_t i = 0; i < count; ++i) {
        auto const& candidate = candidates[first + i];
        if (auto at = candidate_at[first + i]; at >= offset && at - offset < read_ahead.size() && read_ahead[at - offset])
            items[i] = std::move(*read_ahead[at - offset]);
        else if (auto known = caches.history_items.find(candidate.path, candidate.stamp))
            items[i] = std::move(*known);
        else
            unknown.push_back(i);
    }
    for_each_index(caches, unknown.size(), [&](std::size_t i, LineBuffer& buffer) {
        items[unknown[i]] = external_history_item(caches, buffer, root, source, candidates[first + unknown[i]]);
    });
    slice.entries.reserve(count);
    for (auto& item : items) {
        if (item)
            slice.entries.push_back(std::move(*item));
    }
    return slice;
}

std::string history_page(SessionCaches& caches, std::optional<std::uint64_t> offset_arg, std::optional<std::uint64_t> limit_arg)
{
    std::uint64_t offset = offset_arg.value_or(0);
    std::uint64_t limit = std::clamp<std::uint64_t>(limit_arg.value_or(DefaultLimit), 1, MaxLimit);
    auto folders = agent_session_dirs();
    if (!folders)
        return json::to_compact(HistoryPage {});

    std::vector<ExternalSession> own;
    std::size_t own_count = 0;
    // The three sources are read side by side: Codex's sessions and the own sessions' listing each on
    // a thread started for it, Claude Code's, the most to read, on the calling thread, which is
    // running already where a new thread is first scheduled a few tenths of a millisecond later on
    // some machines. The started threads are not the pool's: with this split on the pool, a call on
    // two processors often had two of its threads take turns on one processor for most of the call
    // while the other stood idle, which threads started for the split measured far less often.
    HistorySlice claude;
    HistorySlice codex;
    {
        std::jthread codex_scan([&] { codex = scan_external_history(caches, folders->codex, "codex", offset, limit); });
        std::jthread own_scan([&] { own_page(caches, *folders, offset, limit, own, own_count); });
        claude = scan_external_history(caches, folders->claude, "claude", offset, limit);
    }

    // Merged and sorted by reference, each entry moved once, into the page: an entry is large, and a
    // sort of the entries themselves moved each of them many times, a millisecond for a page of a
    // thousand, as a map of them by key took most of one. Of the entries of one key, the first in
    // the sources' order stands unless a later one is newer; the entries left go newest first, those
    // of one time in the order of their keys.
    std::vector<ExternalSession*> all;
    all.reserve(own.size() + claude.entries.size() + codex.entries.size());
    for (auto* entries : { &own, &claude.entries, &codex.entries }) {
        for (auto& entry : *entries)
            all.push_back(&entry);
    }
    std::ranges::stable_sort(all, std::ranges::less {}, [](ExternalSession const* entry) -> std::string_view { return entry->key; });
    std::vector<ExternalSession*> order;
    order.reserve(all.size());
    for (auto* entry : all) {
        if (order.empty() || order.back()->key != entry->key)
            order.push_back(entry);
        else if (entry->updated_ms > order.back()->updated_ms)
            order.back() = entry;
    }
    std::ranges::stable_sort(order, std::ranges::greater {}, [](ExternalSession const* entry) { return entry->updated_ms; });
    HistoryPage page;
    page.items.reserve(order.size());
    for (auto* entry : order)
        page.items.push_back(std::move(*entry));
    // Many entries share a project: each folder is looked at once.
    std::unordered_map<std::string, bool> folders_seen;
    for (auto& item : page.items) {
        if (item.real_project.empty())
            continue;
        auto [seen, fresh] = folders_seen.try_emplace(item.real_project, false);
        if (fresh) {
            seen->second = platform::is_folder(item.real_project);
        }
        item.folder_exists = seen->second;
    }
    page.has_more = own_count > saturating_add(offset, limit) || claude.has_more || codex.has_more;
    return json::to_compact(page);
}

}

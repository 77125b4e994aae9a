#include "sessions/external_sessions.h"

#include "base/path_text.h"
#include "base/worker_pool.h"
#include "json/record.h"
#include "platform/folder.h"
#include "platform/known_folders.h"
#include "platform/processors.h"
#include "platform/root_reads.h"
#include "sessions/external_history.h"
#include "json/skim.h"
#include "sessions/line_reader.h"
#include "sessions/redact.h"
#include "sessions/text_chars.h"
#include "sessions/transcript_text.h"
#include "tools/text.h"

#include <algorithm>

namespace ostley::sessions {

namespace fs = std::filesystem;

namespace {

constexpr int WalkDepth = 7;
constexpr std::uint64_t WholeLimit = 16'777'216;
constexpr std::uint64_t HeadLimit = 524'288;
constexpr std::uint64_t TitleTail = 1'048'576;
constexpr std::uint64_t MetaLimit = 65'536;
// A whole transcript is read in steps small enough that each is still in the processor's cache
// when its lines are split and parsed.
constexpr std::size_t SummaryChunk = 65'536;

std::string_view without_trailing_slashes(std::string_view text)
{
    while (text.ends_with('/'))
        text.remove_suffix(1);
    return text;
}

std::string path_text(fs::path const& path) { return tools::decode_utf8_lossy(path.native()); }

// The lines of an open file that read as JSON, each handed to `take` with a check of what the
// skim leaves to decoding, until it answers false. `take(line, reads)` may use the line only when
// `reads()` answers true, which the full reader's acceptance of the line is; a reader that would do
// nothing with a line need not ask, which spares it a look at the line's escapes. A line that is
// not UTF-8, or a read error, ends the reading as the end of the file would.
// `line_end`, when given, is set before each `take` to how far into the file the line's bytes end.
template<typename Take>
void read_skimmed_lines(
    platform::Fd const& file, std::uint64_t limit, std::size_t chunk, Take const& take, LineBuffer* buffer = nullptr, std::uint64_t* line_end = nullptr)
{
    LineBuffer own;
    LineReader lines(file, buffer ? *buffer : own, limit, SIZE_MAX, chunk);
    json::SkimDocument line;
    std::uint64_t start = 0;
    while (lines.next() == LineReader::Read::Line) {
        auto text = lines.line();
        if (line_end)
            *line_end = start + text.size();
        start += text.size() + 1;
        if (!lines.line_is_utf8())
            return;
        if (!line.parse(text))
            continue;
        if (!take(line.root(), [&] { return line.readable_utf8(); }))
            return;
    }
}

// The JSON lines of an open file that the full reader accepts, so that what is read is what a
// transcript's reader shows, each handed to `take` until it answers false.
template<typename Take>
void read_json_lines(platform::Fd const& file, std::uint64_t limit, std::size_t chunk, Take const& take, LineBuffer* buffer = nullptr)
{
    read_skimmed_lines(file, limit, chunk, [&](json::Skim line, auto const& reads) { return !reads() || take(line); }, buffer);
}

bool is_sdk_entrypoint(std::optional<json::Skim> const& entrypoint)
{
    auto text = entrypoint ? entrypoint->string() : std::nullopt;
    return text && text->starts_with("sdk-");
}

bool is_true(std::optional<json::Skim> const& value) { return value && value->boolean() == true; }

// The members of a Claude Code line that the summaries read, found in one pass over its members
// (the last of a repeated key counting, as everywhere).
struct ClaudeLine {
    std::optional<json::Skim> cwd;
    std::optional<json::Skim> entrypoint;
    std::optional<json::Skim> sidechain;
    std::optional<json::Skim> type;
    std::optional<json::Skim> ai_title;
    std::optional<json::Skim> message;

    explicit ClaudeLine(json::Skim line)
    {
        for (json::SkimItems items(line); items.next();) {
            if (items.key_is("cwd"))
                cwd = items.value();
            else if (items.key_is("entrypoint"))
                entrypoint = items.value();
            else if (items.key_is("isSidechain"))
                sidechain = items.value();
            else if (items.key_is("type"))
                type = items.value();
            else if (items.key_is("aiTitle"))
                ai_title = items.value();
            else if (items.key_is("message"))
                message = items.value();
        }
    }

    bool marks_no_session() const { return is_sdk_entrypoint(entrypoint) || is_true(sidechain); }

    // Whether this line decides the user-session test, and what it says when it does.
    bool says_whose() const { return entrypoint || sidechain; }
    bool says_own() const
    {
        if (is_sdk_entrypoint(entrypoint))
            return false;
        if (auto side = sidechain ? sidechain->boolean() : std::nullopt)
            return !*side;
        return true;
    }

    std::optional<std::string> title() const
    {
        if (!type || !type->is_string_equal("ai-title") || !ai_title)
            return std::nullopt;
        return ai_title->string();
    }
};

std::uint64_t modified_ms_of(fs::path const& path)
{
    auto stamp = platform::file_stamp(path);
    return stamp ? stamp->modified_ms : 0;
}

std::optional<ExternalSessionRef> scan_claude_session(fs::path const& root, fs::path const& file)
{
    auto opened = open_session_file(root, file);
    if (!opened)
        return std::nullopt;
    bool no_session = false;
    std::uint64_t count = 0;
    std::optional<std::string> ai_title;
    std::optional<std::string> first_prompt;
    read_json_lines(*opened, UINT64_MAX, 262'144, [&](json::Skim line) {
        ClaudeLine members(line);
        if (members.marks_no_session()) {
            no_session = true;
            return false;
        }
        if (auto title = members.title())
            ai_title = std::move(title);
        if (auto entry = claude_transcript_entry(line)) {
            ++count;
            if (!first_prompt && entry->role == "user" && !is_command_markup(entry->text))
                first_prompt = std::move(entry->text);
        }
        return true;
    });
    if (no_session || count == 0 || !file.has_extension())
        return std::nullopt;
    ExternalSessionRef ref;
    ref.source = "claude";
    ref.id = path_text(file.stem());
    auto source = ai_title ? ai_title : first_prompt;
    ref.title = source ? title_text(redact_secrets(*source)) : std::string("Claude session");
    ref.updated_ms = modified_ms_of(file);
    ref.messages = count;
    ref.path = path_text(file);
    return ref;
}

std::optional<ExternalSessionRef> claude_session_ref(SessionCaches& caches, fs::path const& root, fs::path const& file)
{
    auto stamp = platform::file_stamp(file).value_or(platform::FileStamp {});
    auto key = file.string();
    if (auto known = caches.claude_summaries.find(key, stamp))
        return *known;
    auto answer = scan_claude_session(root, file);
    caches.claude_summaries.store(key, stamp, answer);
    return answer;
}

bool codex_file_belongs(platform::Fd const& file, std::string_view cwd)
{
    bool belongs = false;
    read_json_lines(file, UINT64_MAX, 16'384, [&](json::Skim line) {
        auto payload = line.find("payload");
        auto folder = payload ? payload->find("cwd") : std::nullopt;
        if (auto text = folder ? folder->string() : std::nullopt)
            belongs = without_trailing_slashes(*text) == without_trailing_slashes(cwd);
        return false;
    });
    return belongs;
}

std::optional<ExternalSessionRef> codex_session_ref(fs::path const& root, fs::path const& file, std::string_view cwd)
{
    auto opened = open_session_file(root, file);
    if (!opened || !codex_file_belongs(*opened, cwd) || !platform::seek_to(*opened, 0))
        return std::nullopt;
    ExternalSessionRef ref;
    ref.source = "codex";
    ref.id = path_text(file.stem());
    ref.path = path_text(file);
    ref.updated_ms = modified_ms_of(file);
    std::optional<std::string> prompt;
    read_json_lines(*opened, UINT64_MAX, 262'144, [&](json::Skim line) {
        if (auto entry = codex_transcript_entry(line); entry && entry->role == "user")
            prompt = std::move(entry->text);
        return !prompt;
    });
    ref.title = title_text(redact_secrets(prompt.value_or("Codex session")));
    return ref;
}

std::optional<std::string> tail_ai_title(fs::path const& root, fs::path const& path)
{
    auto opened = open_session_file(root, path);
    if (!opened)
        return std::nullopt;
    auto stamp = platform::file_stamp(*opened);
    if (!stamp || !platform::seek_to(*opened, stamp->size > TitleTail ? stamp->size - TitleTail : 0))
        return std::nullopt;
    std::optional<std::string> title;
    LineReader lines(*opened);
    while (lines.next() == LineReader::Read::Line) {
        auto text = lines.line();
        if (text.size() <= 9 || text.find("\"ai-title\"") == std::string_view::npos)
            continue;
        json::SkimDocument line;
        if (!line.parse(text))
            continue;
        auto type = line.root().find("type");
        auto found = line.root().find("aiTitle");
        if (type && type->is_string_equal("ai-title") && found && found->is_string())
            title = found->string();
    }
    return title;
}

}

std::vector<std::string> claude_folder_names(std::string_view folder)
{
    folder = without_trailing_slashes(folder);
    std::string own;
    for (std::size_t at = 0; at < folder.size();) {
        auto c = char_at(folder, at);
        bool plain = c.value < 0x80 && std::isalnum(static_cast<unsigned char>(c.value));
        if (plain)
            own.push_back(char(c.value));
        else
            own.append(c.value >= 0x10000 ? "--" : "-");
        at += c.length;
    }
    std::string older(folder);
    std::ranges::replace(older, '/', '-');
    std::ranges::replace(older, '.', '-');
    if (older == own)
        return { own };
    return { own, older };
}

namespace {

FoundFile found_file(std::string const& at, platform::EntryStatus const& entry)
{
    FoundFile file { joined_path(at, entry.name), entry.kind == platform::EntryKind::File, std::nullopt };
    if (file.regular && entry.modified_ns >= 0)
        file.stamp = platform::FileStamp { std::uint64_t(entry.modified_ns) / 1'000'000, entry.size };
    return file;
}

// The folder open as `handle`, `depth` levels below the walk's start, into `found`: its entries in
// the order the system lists them, each sub-folder walked where it stands. Each sub-folder is opened
// from its parent's path with a look at its own entry: never through a link.
//
// Statting every file is most of a walk's time. Where `side_by_side` holds and a folder has several
// sub-folders, those are walked at once, each into a list of its own, and the lists joined in the
// listing's order, so the answer is the one walk's; `side_by_side` holds down from the start while
// each folder has a single sub-folder (a tree of dated folders, which fans out a few levels down).
void walk_folder(WorkerPool& workers, platform::Fd const& handle, std::string const& at, int depth, std::vector<FoundFile>& found, bool side_by_side)
{
    if (depth >= WalkDepth)
        return;
    auto entries = platform::list_folder_entries(handle);
    if (!entries)
        return;
    auto descends = [&](platform::EntryStatus const& entry) { return entry.kind == platform::EntryKind::Folder && depth + 1 < WalkDepth; };
    auto walk_sub = [&](platform::EntryStatus const& entry, std::vector<FoundFile>& into, bool further) {
        if (auto sub = platform::open_subfolder(handle.get(), entry.name))
            walk_folder(workers, *sub, joined_path(at, entry.name), depth + 1, into, further);
    };
    std::vector<std::size_t> folders;
    for (std::size_t i = 0; i < entries->size(); ++i) {
        if (descends((*entries)[i]))
            folders.push_back(i);
    }
    bool fan_out = side_by_side && folders.size() >= 2;
    std::vector<std::vector<FoundFile>> parts(fan_out ? entries->size() : 0);
    if (fan_out)
        workers.for_each_index(folders.size(), platform::usable_processors(), [&](std::size_t k, std::size_t) { walk_sub((*entries)[folders[k]], parts[folders[k]], false); });
    for (std::size_t i = 0; i < entries->size(); ++i) {
        auto const& entry = (*entries)[i];
        if (entry.kind == platform::EntryKind::Link)
            continue;
        if (entry.kind == platform::EntryKind::Folder) {
            if (fan_out)
                std::ranges::move(parts[i], std::back_inserter(found));
            else if (descends(entry))
                walk_sub(entry, found, side_by_side);
            continue;
        }
        found.push_back(found_file(at, entry));
    }
}

}

std::vector<FoundFile> walk_session_files(fs::path const& folder, WorkerPool& workers)
{
    std::vector<FoundFile> found;
    if (auto root = platform::join_no_symlink(folder.string(), {}))
        walk_folder(workers, *root, folder.native(), 0, found, true);
    return found;
}

std::vector<fs::path> collect_session_files(fs::path const& folder, WorkerPool& workers)
{
    std::vector<fs::path> paths;
    for (auto& file : walk_session_files(folder, workers))
        paths.emplace_back(std::move(file.path));
    return paths;
}

std::vector<ExternalSessionRef> discover_external_sessions(SessionCaches& caches, std::string_view cwd)
{
    std::vector<ExternalSessionRef> found;
    for (auto const& root : external_agent_dirs()) {
        if (root.source == "claude") {
            for (auto const& name : claude_folder_names(cwd)) {
                auto folder = platform::Folder::open(root.folder / name);
                auto entries = folder ? folder->list() : std::unexpected(folder.error());
                for (auto const& entry : entries.value_or(std::vector<platform::FolderEntry> {})) {
                    auto file = session_file_under_root(root.folder, root.folder / name / entry.name);
                    if (!file)
                        continue;
                    if (auto ref = claude_session_ref(caches, root.folder, *file))
                        found.push_back(std::move(*ref));
                }
            }
        } else {
            for (auto const& path : collect_session_files(root.folder, caches.workers)) {
                auto file = session_file_under_root(root.folder, path);
                if (!file)
                    continue;
                if (auto ref = codex_session_ref(root.folder, *file, cwd))
                    found.push_back(std::move(*ref));
            }
        }
    }
    std::ranges::stable_sort(found, std::ranges::greater {}, &ExternalSessionRef::updated_ms);
    return found;
}

std::string list_external_sessions(SessionCaches& caches, std::string_view cwd) { return json::to_compact(discover_external_sessions(caches, cwd)); }

std::optional<ExternalSession> external_session_summary(
    fs::path const& root, fs::path const& path, std::string_view source, std::uint64_t modified_ms, std::uint64_t size)
{
    LineBuffer buffer;
    return external_session_summary(buffer, root, path, source, modified_ms, size);
}

namespace {

// The summary of one transcript; `watch(members, reads, line_end)` sees each Claude Code line that
// reads as JSON before the summary does, with where its bytes end in the file.
template<typename Watch>
std::optional<ExternalSession> summarize(LineBuffer& buffer, fs::path const& root, fs::path const& path, std::string_view source,
    std::uint64_t modified_ms, std::uint64_t size, std::optional<platform::Fd> const& opened, Watch const& watch)
{
    bool codex = source == "codex";
    std::optional<std::string> folder;
    std::optional<std::string> ai_title;
    std::optional<std::string> first_prompt;
    std::uint64_t count = 0;
    bool skip = false;
    std::uint64_t line_end = 0;
    if (opened) {
        // Most lines of a transcript change nothing here (tool output, the folder again): whether
        // such a line reads is never asked. A line that would change something is used only if it
        // reads.
        read_skimmed_lines(*opened, size <= WholeLimit ? WholeLimit : HeadLimit, SummaryChunk, [&](json::Skim line, auto const& reads) {
            if (codex) {
                std::optional<json::Skim> cwd;
                if (!folder) {
                    auto payload = line.find("payload");
                    cwd = payload ? payload->find("cwd") : std::nullopt;
                    if (cwd && !cwd->is_string())
                        cwd.reset();
                }
                // An assistant message counts by having text; a user message's text is read, since
                // the tool's own markup does not count.
                auto message = codex_message(line);
                bool has_text = message && has_content_text(message->content);
                if ((!cwd && !has_text) || !reads())
                    return true;
                if (cwd)
                    folder = cwd->string();
                if (!has_text)
                    return true;
                if (message->role == "assistant") {
                    ++count;
                } else if (auto text = readable_content_text(message->content); !is_command_markup(text)) {
                    ++count;
                    if (!first_prompt)
                        first_prompt = std::move(text);
                }
                return true;
            }
            ClaudeLine members(line);
            watch(members, reads, line_end);
            bool sets_folder = !folder && members.cwd;
            bool titled = members.type && members.type->is_string_equal("ai-title") && members.ai_title;
            auto const& message = members.message;
            auto role = message ? message->find("role") : std::nullopt;
            auto content = role && role->is_string() ? message->find("content") : std::nullopt;
            bool counts = has_content_text(content);
            if ((!sets_folder && !titled && !counts && !members.marks_no_session()) || !reads())
                return true;
            if (sets_folder)
                folder = members.cwd->string();
            if (members.marks_no_session()) {
                // The mark never clears: nothing further can make this an entry.
                skip = true;
                return false;
            }
            if (auto title = members.title())
                ai_title = std::move(title);
            if (counts) {
                ++count;
                if (!first_prompt && role->is_string_equal("user")) {
                    auto text = readable_content_text(content);
                    if (!is_command_markup(text))
                        first_prompt = std::move(text);
                }
            }
            return true;
        }, &buffer, &line_end);
    }
    if (source == "claude" && size > WholeLimit && !skip) {
        if (auto title = tail_ai_title(root, path))
            ai_title = std::move(title);
    }
    if (skip || (!folder && count == 0) || !path.has_extension())
        return std::nullopt;
    std::string title_source = ai_title ? *ai_title : first_prompt ? *first_prompt : std::string(codex ? "Codex session" : "Claude Code session");
    std::string real = folder ? std::string(without_trailing_slashes(*folder)) : std::string();
    ExternalSession entry;
    entry.id = path_text(path.stem());
    entry.key = std::string(source) + ":" + entry.id;
    entry.source = std::string(source);
    entry.title = title_text(redact_secrets(title_source));
    entry.project = redact_secrets(real);
    entry.cwd = entry.project;
    entry.real_project = real;
    entry.real_cwd = real;
    entry.updated_ms = modified_ms;
    entry.status = "done";
    if (size <= WholeLimit)
        entry.msgs = count;
    entry.path = path_text(path);
    return entry;
}

}

std::optional<ExternalSession> external_session_summary(
    LineBuffer& buffer, fs::path const& root, fs::path const& path, std::string_view source, std::uint64_t modified_ms, std::uint64_t size)
{
    return summarize(buffer, root, path, source, modified_ms, size, open_session_file(root, path), [](ClaudeLine const&, auto const&, std::uint64_t) {});
}

ClaudeSummaryAndTest external_session_summary_and_meta(
    LineBuffer& buffer, fs::path const& root, fs::path const& path, std::uint64_t modified_ms, std::uint64_t size)
{
    auto opened = open_session_file(root, path);
    if (!opened)
        return { true, std::nullopt };
    // The test reads the first 64 KiB as lines: a line whose bytes all lie within them reads there
    // as it reads here, and so do the lines before it. The first of them that says decides.
    std::optional<bool> own;
    auto watch = [&](ClaudeLine const& members, auto const& reads, std::uint64_t line_end) {
        if (own || line_end > MetaLimit || !members.says_whose() || !reads())
            return;
        own = members.says_own();
    };
    auto summary = summarize(buffer, root, path, "claude", modified_ms, size, opened, watch);
    return { own, std::move(summary) };
}

bool external_session_meta(fs::path const& root, fs::path const& path)
{
    LineBuffer buffer;
    return external_session_meta(buffer, root, path);
}

bool external_session_meta(LineBuffer& buffer, fs::path const& root, fs::path const& path)
{
    auto opened = open_session_file(root, path);
    if (!opened)
        return true;
    bool own = true;
    read_json_lines(*opened, MetaLimit, 16'384, [&](json::Skim line) {
        ClaudeLine members(line);
        if (!members.says_whose())
            return true;
        own = members.says_own();
        return false;
    }, &buffer);
    return own;
}

}

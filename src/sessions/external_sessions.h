#pragma once

// The sessions Claude Code and Codex recorded, as short records: those of one project folder for
// the page's list (`external_sessions`), and one transcript's summary for the merged history.

#include "sessions/history_records.h"
#include "sessions/line_reader.h"
#include "sessions/session_caches.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::sessions {

// The folders under `~/.claude/projects` that may hold a project folder's sessions: the name Claude
// Code gives it (every character but an ASCII letter or digit written as "-", one for each UTF-16
// unit) and, where it differs, the older name in which only "/" and "." became "-". Trailing "/"
// are dropped first.
std::vector<std::string> claude_folder_names(std::string_view folder);

// The entries below `folder` other than folders and links, six levels of sub-folders deep at most,
// depth first in listing order, each with what one look at it told. Folders are walked side by side on
// `workers`. A path is the folder's text with the names below it joined on, as `/` joins paths: kept
// as text, a walk of thousands of files parses none of them into components.
struct FoundFile {
    std::string path;
    bool regular { false };
    std::optional<platform::FileStamp> stamp;
};
std::vector<FoundFile> walk_session_files(std::filesystem::path const& folder, WorkerPool& workers);
// Their paths.
std::vector<std::filesystem::path> collect_session_files(std::filesystem::path const& folder, WorkerPool& workers);

// The Claude Code and Codex sessions recorded for the folder `cwd`, newest first.
std::vector<ExternalSessionRef> discover_external_sessions(SessionCaches& caches, std::string_view cwd);
// The same as compact JSON text: the body of `external_sessions`.
std::string list_external_sessions(SessionCaches& caches, std::string_view cwd);

// One transcript inside `root` as a history entry: its folder, title and message count, read as
// far as the size allows (all of a file up to 16 MiB, else its first 512 KiB and, for Claude Code,
// the titles in its last 1 MiB); nothing for a Claude Code side chain or SDK run, or a file with
// neither a folder nor a message.
std::optional<ExternalSession> external_session_summary(
    std::filesystem::path const& root, std::filesystem::path const& path, std::string_view source, std::uint64_t modified_ms, std::uint64_t size);
// The same, reading the file into `buffer` (one for each reading thread, kept from file to file).
std::optional<ExternalSession> external_session_summary(LineBuffer& buffer, std::filesystem::path const& root, std::filesystem::path const& path,
    std::string_view source, std::uint64_t modified_ms, std::uint64_t size);

// The user-session test and the summary of one Claude Code transcript from one reading of it, as
// `external_session_meta` and `external_session_summary` answer them: `own` is empty when no line
// whose bytes all lie within the test's first 64 KiB says, and the test is then to be run by itself.
struct ClaudeSummaryAndTest {
    std::optional<bool> own;
    std::optional<ExternalSession> summary;
};
ClaudeSummaryAndTest external_session_summary_and_meta(LineBuffer& buffer, std::filesystem::path const& root,
    std::filesystem::path const& path, std::uint64_t modified_ms, std::uint64_t size);

// Whether a Claude Code transcript is a session the user ran (neither an SDK run nor a side chain),
// by the first of its lines within 64 KiB that says.
bool external_session_meta(std::filesystem::path const& root, std::filesystem::path const& path);
// The same, reading through `buffer`.
bool external_session_meta(LineBuffer& buffer, std::filesystem::path const& root, std::filesystem::path const& path);

}

#pragma once

// What the agent-session history answers the page: the items of a history page, the sessions other
// tools recorded for a folder, and the overview of one session. Written compact, every key present,
// absent values (and costs that are not finite) as null.

#include "json/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::sessions {

// One message of a transcript as the page shows it.
struct TranscriptEntry {
    std::string role;
    std::string text;
};

// A session's plan progress.
struct Progress {
    std::uint64_t pct { 0 };
    std::uint64_t done { 0 };
    std::uint64_t total { 0 };
    std::uint64_t left { 0 };
    std::optional<std::string> phase;
    std::optional<std::string> phase_title;
    std::optional<std::uint64_t> stale;
};

// One item of a history page, whatever its origin.
struct ExternalSession {
    std::string key;
    std::string id;
    std::string source;
    std::string title;
    std::string project;
    std::string cwd;
    std::string real_project;
    std::string real_cwd;
    bool folder_exists { false };
    std::uint64_t updated_ms { 0 };
    std::string status;
    std::optional<std::uint64_t> msgs;
    std::optional<double> cost; // US dollars
    std::string model;
    std::string path;
    std::optional<Progress> progress;
};

// The result of `history_list`.
struct HistoryPage {
    std::vector<ExternalSession> items;
    bool has_more { false };
};

// A session that Claude Code or Codex recorded for a project folder.
struct ExternalSessionRef {
    std::string source; // "claude" or "codex"
    std::string id;
    std::string title;
    std::uint64_t updated_ms { 0 };
    std::uint64_t messages { 0 };
    std::string path;
};

// One kind of check a session ran.
struct CheckRun {
    std::string kind; // "tests", "lint", "types" or "build"
    std::string command;
    bool ok { false };
    std::uint64_t runs { 0 };
};

// One file a session wrote.
struct WriteRecord {
    std::string name;
    std::string path;
};

// The overview of one agent session; camelCase keys.
struct HistoryOverview {
    std::optional<std::uint64_t> started_ms;
    std::optional<std::uint64_t> ended_ms;
    std::optional<std::uint64_t> input_tokens;
    std::optional<std::uint64_t> output_tokens;
    std::optional<double> cost_usd;
    std::vector<CheckRun> checks;
    std::vector<WriteRecord> writes;
};

}

namespace ostley::json {

template<>
struct Describe<sessions::TranscriptEntry> {
    using R = sessions::TranscriptEntry;
    static constexpr std::string_view name = "TranscriptEntry";
    static constexpr auto fields = std::tuple { field("role", &R::role), field("text", &R::text) };
};

template<>
struct Describe<sessions::Progress> {
    using R = sessions::Progress;
    static constexpr std::string_view name = "Progress";
    static constexpr auto fields = std::tuple {
        field("pct", &R::pct),
        field("done", &R::done),
        field("total", &R::total),
        field("left", &R::left),
        field("phase", &R::phase),
        field("phase_title", &R::phase_title),
        field("stale", &R::stale),
    };
};

template<>
struct Describe<sessions::ExternalSession> {
    using R = sessions::ExternalSession;
    static constexpr std::string_view name = "ExternalSession";
    static constexpr auto fields = std::tuple {
        field("key", &R::key),
        field("id", &R::id),
        field("source", &R::source),
        field("title", &R::title),
        field("project", &R::project),
        field("cwd", &R::cwd),
        field("real_project", &R::real_project),
        field("real_cwd", &R::real_cwd),
        field("folder_exists", &R::folder_exists),
        field("updated_ms", &R::updated_ms),
        field("status", &R::status),
        field("msgs", &R::msgs),
        field("cost", &R::cost),
        field("model", &R::model),
        field("path", &R::path),
        field("progress", &R::progress),
    };
};

template<>
struct Describe<sessions::HistoryPage> {
    using R = sessions::HistoryPage;
    static constexpr std::string_view name = "HistoryPage";
    static constexpr auto fields = std::tuple { field("items", &R::items), field("has_more", &R::has_more) };
};

template<>
struct Describe<sessions::ExternalSessionRef> {
    using R = sessions::ExternalSessionRef;
    static constexpr std::string_view name = "ExternalSessionRef";
    static constexpr auto fields = std::tuple {
        field("source", &R::source),
        field("id", &R::id),
        field("title", &R::title),
        field("updated_ms", &R::updated_ms),
        field("messages", &R::messages),
        field("path", &R::path),
    };
};

template<>
struct Describe<sessions::CheckRun> {
    using R = sessions::CheckRun;
    static constexpr std::string_view name = "CheckRun";
    static constexpr auto fields = std::tuple {
        field("kind", &R::kind),
        field("command", &R::command),
        field("ok", &R::ok),
        field("runs", &R::runs),
    };
};

template<>
struct Describe<sessions::WriteRecord> {
    using R = sessions::WriteRecord;
    static constexpr std::string_view name = "WriteRecord";
    static constexpr auto fields = std::tuple { field("name", &R::name), field("path", &R::path) };
};

template<>
struct Describe<sessions::HistoryOverview> {
    using R = sessions::HistoryOverview;
    static constexpr std::string_view name = "HistoryOverview";
    static constexpr auto fields = std::tuple {
        field("startedMs", &R::started_ms),
        field("endedMs", &R::ended_ms),
        field("inputTokens", &R::input_tokens),
        field("outputTokens", &R::output_tokens),
        field("costUsd", &R::cost_usd),
        field("checks", &R::checks),
        field("writes", &R::writes),
    };
};

}

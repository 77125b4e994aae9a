#pragma once

// What the project analysis answers the page: the repositories and links of the workspace map, a
// project's documents, and a repository's head with the files changed since a commit. Written
// compact, every key present, absent values as null.

#include "json/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::analysis {

struct LanguageCount {
    std::string name;
    std::uint32_t files { 0 };
};

// Date and author of a repository's last commit.
struct DocStamp {
    std::string date;
    std::string author;
};

// One repository of the workspace map.
struct RepoSummary {
    std::string id;
    std::string name;
    std::string path;
    std::vector<LanguageCount> languages;
    std::uint32_t files { 0 };
    std::uint64_t loc { 0 };
    std::optional<std::string> branch;
    std::optional<DocStamp> last_commit;
    std::optional<std::string> summary;
    std::vector<std::string> packages;
};

// One link of the workspace map.
struct LinkEdge {
    std::string from;
    std::string to;
    std::string kind; // "package", "compose" or "api"
    std::string label;
    bool directed { false };
};

// One decision, specification or changelog document of a project.
struct DocEntry {
    std::string kind; // "decisions", "spec" or "changelog"
    std::string path;
    std::string title;
    std::optional<std::string> id;
    std::optional<std::string> status;
};

// The result of `scan_workspace_map`: the chosen folder (canonical), its repositories by id, and the
// links between them.
struct WorkspaceMap {
    std::string root;
    std::vector<RepoSummary> repos;
    std::vector<LinkEdge> links;
};

// What one run of the agent's manifest sub-command printed, whatever its exit code.
struct ManifestRun {
    std::int32_t code { 0 };
    std::string err;
    std::string out;
};

// What one run of the agent's profile sub-command printed, whatever its exit code.
struct ExplainResult {
    std::int32_t code { 0 };
    std::string out;
    std::string err;
};

// The result of `arch_head`. `changed` none (the files cannot be listed) differs from an empty list.
struct ArchHead {
    std::optional<std::string> head;
    std::optional<std::vector<std::string>> changed;
};

}

namespace ostley::json {

template<>
struct Describe<analysis::LanguageCount> {
    using R = analysis::LanguageCount;
    static constexpr std::string_view name = "LanguageCount";
    static constexpr auto fields = std::tuple { field("name", &R::name), field("files", &R::files) };
};

template<>
struct Describe<analysis::DocStamp> {
    using R = analysis::DocStamp;
    static constexpr std::string_view name = "DocStamp";
    static constexpr auto fields = std::tuple { field("date", &R::date), field("author", &R::author) };
};

template<>
struct Describe<analysis::RepoSummary> {
    using R = analysis::RepoSummary;
    static constexpr std::string_view name = "RepoSummary";
    static constexpr auto fields = std::tuple {
        field("id", &R::id),
        field("name", &R::name),
        field("path", &R::path),
        field("languages", &R::languages),
        field("files", &R::files),
        field("loc", &R::loc),
        field("branch", &R::branch),
        field("last_commit", &R::last_commit),
        field("summary", &R::summary),
        field("packages", &R::packages),
    };
};

template<>
struct Describe<analysis::LinkEdge> {
    using R = analysis::LinkEdge;
    static constexpr std::string_view name = "LinkEdge";
    static constexpr auto fields = std::tuple {
        field("from", &R::from),
        field("to", &R::to),
        field("kind", &R::kind),
        field("label", &R::label),
        field("directed", &R::directed),
    };
};

template<>
struct Describe<analysis::DocEntry> {
    using R = analysis::DocEntry;
    static constexpr std::string_view name = "DocEntry";
    static constexpr auto fields = std::tuple {
        field("kind", &R::kind),
        field("path", &R::path),
        field("title", &R::title),
        field("id", &R::id),
        field("status", &R::status),
    };
};

template<>
struct Describe<analysis::WorkspaceMap> {
    using R = analysis::WorkspaceMap;
    static constexpr std::string_view name = "WorkspaceMap";
    static constexpr auto fields = std::tuple { field("root", &R::root), field("repos", &R::repos), field("links", &R::links) };
};

template<>
struct Describe<analysis::ManifestRun> {
    using R = analysis::ManifestRun;
    static constexpr std::string_view name = "ManifestRun";
    static constexpr auto fields = std::tuple { field("code", &R::code), field("err", &R::err), field("out", &R::out) };
};

template<>
struct Describe<analysis::ExplainResult> {
    using R = analysis::ExplainResult;
    static constexpr std::string_view name = "ExplainResult";
    static constexpr auto fields = std::tuple { field("code", &R::code), field("out", &R::out), field("err", &R::err) };
};

template<>
struct Describe<analysis::ArchHead> {
    using R = analysis::ArchHead;
    static constexpr std::string_view name = "ArchHead";
    static constexpr auto fields = std::tuple { field("head", &R::head), field("changed", &R::changed) };
};

}

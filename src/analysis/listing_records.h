#pragma once

// What the file viewer and the artifact listings answer the page: one project file, one project
// folder, a task's images and artifacts, and a flow's evidence screenshots. Written compact, every key
// present, absent values as null.

#include "json/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::analysis {

// One file under a project root; `text` and `last_commit` are already redacted.
struct ProjectFile {
    std::string rel;
    std::string text;
    bool truncated { false };
    std::uint64_t lines { 0 };
    std::optional<std::string> last_commit; // none when no commit touched the file
};

struct TreeEntry {
    std::string name;
    std::string rel;
    std::string kind; // "file", "dir" or "symlink"
};

// One folder under a project root.
struct ProjectTree {
    std::string rel;
    std::vector<TreeEntry> entries;
    std::uint64_t hidden { 0 }; // entries left out of `entries`
    bool truncated { false };
};

struct TaskImage {
    std::string path;
    std::string name;
    std::uint64_t mtime_ms { 0 };
};

struct TaskArtifact {
    std::string path;
    std::string name;
    std::string kind;
    std::uint64_t mtime_ms { 0 };
    bool authored { false };
    bool stock { false };
};

// An artifact's content for the preview pane, as a data URL.
struct ArtifactContent {
    std::string kind; // "html" for a converted Word document
    std::string mime;
    std::string data_url;
    bool truncated { false }; // text was cut at the limit
};

struct EvidenceThumb {
    std::string evidence_id;
    std::string data_url;
};

}

namespace ostley::json {

template<>
struct Describe<analysis::ProjectFile> {
    using R = analysis::ProjectFile;
    static constexpr std::string_view name = "ProjectFile";
    static constexpr auto fields = std::tuple {
        field("rel", &R::rel),
        field("text", &R::text),
        field("truncated", &R::truncated),
        field("lines", &R::lines),
        field("last_commit", &R::last_commit),
    };
};

template<>
struct Describe<analysis::TreeEntry> {
    using R = analysis::TreeEntry;
    static constexpr std::string_view name = "TreeEntry";
    static constexpr auto fields = std::tuple { field("name", &R::name), field("rel", &R::rel), field("kind", &R::kind) };
};

template<>
struct Describe<analysis::ProjectTree> {
    using R = analysis::ProjectTree;
    static constexpr std::string_view name = "ProjectTree";
    static constexpr auto fields = std::tuple {
        field("rel", &R::rel),
        field("entries", &R::entries),
        field("hidden", &R::hidden),
        field("truncated", &R::truncated),
    };
};

template<>
struct Describe<analysis::TaskImage> {
    using R = analysis::TaskImage;
    static constexpr std::string_view name = "TaskImage";
    static constexpr auto fields = std::tuple { field("path", &R::path), field("name", &R::name), field("mtime_ms", &R::mtime_ms) };
};

template<>
struct Describe<analysis::TaskArtifact> {
    using R = analysis::TaskArtifact;
    static constexpr std::string_view name = "TaskArtifact";
    static constexpr auto fields = std::tuple {
        field("path", &R::path),
        field("name", &R::name),
        field("kind", &R::kind),
        field("mtime_ms", &R::mtime_ms),
        field("authored", &R::authored),
        field("stock", &R::stock),
    };
};

template<>
struct Describe<analysis::ArtifactContent> {
    using R = analysis::ArtifactContent;
    static constexpr std::string_view name = "ArtifactContent";
    static constexpr auto fields = std::tuple {
        field("kind", &R::kind),
        field("mime", &R::mime),
        field("data_url", &R::data_url),
        field("truncated", &R::truncated),
    };
};

template<>
struct Describe<analysis::EvidenceThumb> {
    using R = analysis::EvidenceThumb;
    static constexpr std::string_view name = "EvidenceThumb";
    static constexpr auto fields = std::tuple { field("evidence_id", &R::evidence_id), field("data_url", &R::data_url) };
};

}

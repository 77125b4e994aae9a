#pragma once

// What flows and sessions leave in a project's `.nestrel` folder: recording frames never encoded,
// old proof videos no open pull request refers to, and scratch entries of ended sessions. These
// rules only read; a folder that cannot be read yields nothing. Links are never followed.

#include "hygiene/hygiene_records.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostley::hygiene {

// The head branch names and the bodies of the project's open pull requests.
struct OpenPullRequests {
    std::vector<std::string> heads;
    std::vector<std::string> bodies;
};
using OpenPrLister = std::function<std::optional<OpenPullRequests>(std::filesystem::path const& project)>;

struct DebrisFound {
    std::vector<CleanupItem> items;
    std::vector<KeptItem> kept;
};

std::vector<CleanupItem> frames_candidates(std::filesystem::path const& project, double now);
DebrisFound proof_video_candidates(std::filesystem::path const& project, double now, OpenPrLister const& lister);
DebrisFound scratch_candidates(std::filesystem::path const& project, double now);

// `gh pr list` in the project; nothing when the tool cannot be run or its answer cannot be read.
std::optional<OpenPullRequests> open_pr_refs(std::filesystem::path const& project);
// Whether the flow's `state.json` says "running".
bool flow_is_running(std::filesystem::path const& flow);
// Whether `path` lies below `root` through real folders only (its last component is not looked at).
bool inside_through_real_dirs(std::filesystem::path const& root, std::filesystem::path const& path);
std::vector<std::filesystem::path> mp4_files(std::filesystem::path const& folder);

CleanupItem make_cleanup_item(std::string kind, std::filesystem::path const& path, std::string reason,
    std::vector<std::string> const& conditions);

}

#pragma once

// Sending a change to the maker's review service: the work in a local folder (its commits since
// the default branch and what is not committed yet), or a GitHub pull request by its link or its
// number. Each becomes one review request, posted to "/v1/review" through the gateway client; the
// service's answer goes back to the page as it comes. Pull-request facts come from GitHub's
// command-line tool.

#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::worktrees {

// The host that marks a pull-request link, and that the rebuilt link names.
inline constexpr std::string_view github_web_host = "github.com";

struct ChangedFile {
    std::string path; // relative to the repository's top folder
    std::string full_source;
};

// The longest prefix of ASCII digits.
std::string_view leading_digits(std::string_view text);
// The text without any Unicode White_Space character.
std::string strip_whitespace(std::string_view text);

// The request body, compact, its keys in ascending order.
std::string build_review_request(std::string_view name, std::string_view default_branch, std::string_view head,
    std::string_view base, std::string_view diff, std::vector<ChangedFile> const& files, std::string_view lineage);

// The request for the work in a folder.
Result<std::string> review_working_tree(std::string_view folder);
// The request for a pull request given by its web address.
Result<std::string> review_from_pr_url(std::string_view address);
// `gh pr diff <number>` in the folder.
Result<std::string> pr_diff(std::string_view folder, std::uint32_t number);
// gh's list of the open pull requests as JSON text; "[]" when gh cannot give it.
std::string list_open_prs(std::string_view folder);

// The three review commands: the request built, then posted; the service's answer text.
Result<std::string> review_diff_body(std::string_view folder);
Result<std::string> review_url_body(std::string_view address);
Result<std::string> review_pr_body(std::string_view folder, std::uint32_t number);

}

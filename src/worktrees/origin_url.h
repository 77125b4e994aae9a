#pragma once

// Who a project's repository is: the web address behind its `origin` remote, in one form whatever
// form the remote was written in, and a short name for the repository of a folder.

#include <optional>
#include <string>
#include <string_view>

namespace ostley::worktrees {

// An owner or repository name: 1 to 100 ASCII letters, digits, "_", "." and "-", neither "." nor "..".
bool is_repo_segment(std::string_view text);

// "https://<host>/<owner>/<repo>" from a host and a path of owner and repository (trailing "/" and
// one ".git" dropped); nothing unless both fit the rules.
std::optional<std::string> https_repo_url(std::string_view host, std::string_view path);

// The same from a whole remote address: https, ssh and git schemes, or the user@host:path form.
std::optional<std::string> web_url_of_remote(std::string_view remote);

// The body of `project_repo_url`: the web address of the folder's `origin` remote, or nothing.
std::optional<std::string> project_origin_url(std::string_view folder);

// The body of `repo_name`: the last part of the folder's git top level, else the folder's own name,
// else "project".
std::string repo_folder_name(std::string_view folder);

}

/*
 * Turns the address of a git remote into one https form, and finds a display name for a folder's
 * repository. project_origin_url reads the remote through git and hands it to web_url_of_remote,
 * which cuts out host and path for either way of writing an address. Both ways end in
 * https_repo_url, where the host, owner and repository rules are applied, so a malformed part
 * gives nothing instead of a broken address.
 */
#include "worktrees/origin_url.h"

#include "tools/text.h"
#include "worktrees/git_runner.h"
#include "worktrees/git_text.h"

#include <fmt/format.h>

#include <algorithm>

namespace ostley::worktrees {

namespace {

    bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

    // Neither ":" nor "@" is allowed, so a caller has to cut off port and user first.
    bool is_host(std::string_view host)
    {
        return !host.empty() && host.size() <= 253 && std::ranges::all_of(host, [](char c) { return is_ascii_alnum(c) || c == '.' || c == '-'; });
    }

    std::string_view last_piece(std::string_view path)
    {
        while (path.ends_with('/'))
            path.remove_suffix(1);
        auto cut = path.rfind('/');
        return cut == std::string_view::npos ? path : path.substr(cut + 1);
    }

}

bool is_repo_segment(std::string_view text)
{
    if (text.empty() || text.size() > 100 || text == "." || text == "..")
        return false;
    return std::ranges::all_of(text, [](char c) { return is_ascii_alnum(c) || c == '_' || c == '.' || c == '-'; });
}

std::optional<std::string> https_repo_url(std::string_view host, std::string_view path)
{
    // The slashes go before ".git", so that "owner/repo.git/" also ends as "owner/repo".
    while (path.ends_with('/'))
        path.remove_suffix(1);
    if (path.ends_with(".git"))
        path.remove_suffix(4);
    // Exactly one "/" may remain: "owner" alone and "group/sub/repo" both give nothing.
    auto slash = path.find('/');
    if (slash == std::string_view::npos || path.find('/', slash + 1) != std::string_view::npos)
        return std::nullopt;
    auto owner = path.substr(0, slash);
    auto repo = path.substr(slash + 1);
    if (!is_host(host) || !is_repo_segment(owner) || !is_repo_segment(repo))
        return std::nullopt;
    return fmt::format("https://{}/{}/{}", host, owner, repo);
}

std::optional<std::string> web_url_of_remote(std::string_view remote)
{
    std::optional<std::size_t> scheme;
    if (remote.starts_with("https://"))
        scheme = 8;
    else if (remote.starts_with("ssh://") || remote.starts_with("git://"))
        scheme = 6;
    if (scheme) {
        auto rest = remote.substr(*scheme);
        auto slash = rest.find('/');
        if (slash == std::string_view::npos)
            return std::nullopt;
        auto authority = rest.substr(0, slash);
        if (auto at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        return https_repo_url(authority.substr(0, authority.find(':')), rest.substr(slash + 1));
    }
    // The short form user@host:path.
    auto colon = remote.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    auto at = remote.substr(0, colon).find('@');
    if (at == std::string_view::npos)
        return std::nullopt;
    auto path = remote.substr(colon + 1);
    if (path.starts_with('/'))
        return std::nullopt;
    return https_repo_url(remote.substr(at + 1, colon - at - 1), path);
}

std::optional<std::string> project_origin_url(std::string_view folder)
{
    auto run = run_git_process(folder, { "config", "--get", "remote.origin.url" });
    if (!run || run->exit_code != 0)
        return std::nullopt;
    return web_url_of_remote(trim_white_space(run->out));
}

std::string repo_folder_name(std::string_view folder)
{
    // Inside a `.git` folder git succeeds but prints "false", so the printed word has to be
    // compared as well.
    auto inside = run_git_trimmed(folder, { "rev-parse", "--is-inside-work-tree" });
    if (inside && *inside == "true") {
        if (auto top = run_git_trimmed(folder, { "rev-parse", "--show-toplevel" })) {
            if (auto name = last_piece(*top); !name.empty())
                return std::string(name);
        }
    }
    // Reached outside a work tree or when git fails; a folder of "/" leaves an empty name here and
    // becomes "project".
    auto own = last_piece(folder);
    if (own.empty() || own == "." || own == "..")
        return "project";
    return tools::decode_utf8_lossy(own);
}

}

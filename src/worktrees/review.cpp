/*
 * Gathers a change from git or gh, turns it into one JSON body and posts that body through the
 * gateway client. Local folders, pull request links and pull request numbers take separate routes,
 * but all three end in build_review_request, so the service meets a single shape. The local route
 * replaces most failed git queries with defaults, while a failed gh diff or view ends a pull
 * request review. A file whose text cannot be had is left out of the file list without stopping
 * the review, since the diff still goes.
 */
#include "worktrees/review.h"

#include "json/json.h"
#include "platform/crypto.h"
#include "platform/root_reads.h"
#include "base/unicode_text.h"
#include "signin/credential_store.h"
#include "signin/gateway.h"
#include "tools/text.h"
#include "tools/tool_command.h"
#include "worktrees/git_runner.h"
#include "worktrees/git_text.h"
#include "worktrees/origin_url.h"

#include <fmt/format.h>

#include <charconv>

namespace ostley::worktrees {

namespace {

    constexpr std::string_view review_path = "/v1/review";
    // This cap and the next count the files looked at, not the files sent, so unreadable ones use
    // up places too.
    constexpr std::size_t most_local_files = 50;
    constexpr std::size_t most_fetched_files = 30;
    // Measured in bytes of UTF-8, not characters; a file of exactly 200,000 bytes still fits.
    constexpr std::size_t largest_file = 200'000;

    // Turns "origin/main" into "main" and a top folder's path into its own name; text without a
    // slash comes back whole.
    std::string_view after_last_slash(std::string_view text)
    {
        auto cut = text.rfind('/');
        return cut == std::string_view::npos ? text : text.substr(cut + 1);
    }

    // gh's standard output as it is on success, its trimmed standard error otherwise.
    Result<std::string> run_gh_in(std::optional<std::string_view> folder, std::vector<std::string> const& args)
    {
        auto command = tools::tool_command("gh");
        command.args(args);
        // With a folder, gh works out the repository from the checkout it runs in. Without one,
        // the arguments themselves must name the repository, as the full pull request link or an
        // API path does.
        if (folder)
            command.set_cwd(std::string(*folder));
        // Two failures are kept apart: TRY passes on an error from running the command at all,
        // while a nonzero exit code means gh ran and explained itself on standard error.
        auto captured = TRY(command.run_capture());
        if (captured.exit_code != 0)
            return fail(std::string(trim_white_space(tools::decode_utf8_lossy(captured.err))));
        return tools::decode_utf8_lossy(captured.out);
    }

    Result<std::string> run_gh(std::vector<std::string> const& args)
    {
        return run_gh_in(std::nullopt, args);
    }

    bool fits_review(std::string const& text)
    {
        return text.size() <= largest_file;
    }

    // A changed file of the working folder, opened beneath the repository's top folder one name at a
    // time without following any link: a committed link to a file outside must never be uploaded.
    std::optional<std::string> read_changed_file(std::string_view top, std::string_view path)
    {
        std::vector<std::string> components;
        // One empty, "." or ".." piece refuses the whole path, so "src/../a.c" gives nothing
        // rather than being resolved to "a.c".
        for (auto piece : tools::split_on(path, '/')) {
            if (piece.empty() || piece == "." || piece == "..")
                return std::nullopt;
            components.emplace_back(piece);
        }
        auto text = platform::read_file_in_root(top, components);
        // A failed read, an absent file and a file over the size limit all end the same way. A
        // file deleted by the change is the usual case: git lists its name, but there is nothing
        // on disk to read.
        if (!text || !*text || !fits_review(**text))
            return std::nullopt;
        return std::move(**text);
    }

    bool is_unreserved(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    }

    // A repository path as the contents API's path: each segment percent-encoded, so that a name
    // holding "?", "#" or "%" cannot change the request; "." and ".." segments are refused.
    std::optional<std::string> contents_api_path(std::string_view path)
    {
        // For example, "src/a b#1.c" becomes "src/a%20b%231.c": the slashes stay as separators
        // because only the text between them is encoded.
        std::string encoded;
        for (auto piece : tools::split_on(path, '/')) {
            if (piece.empty() || piece == "." || piece == "..")
                return std::nullopt;
            if (!encoded.empty())
                encoded += '/';
            for (char c : piece) {
                if (is_unreserved(c))
                    encoded += c;
                else
                    encoded += fmt::format("%{:02X}", static_cast<unsigned char>(c));
            }
        }
        if (encoded.empty())
            return std::nullopt;
        return encoded;
    }

    // Gets one file's text as it stands at the pull request's head, using one gh call. Every
    // failure gives nothing, so the caller can carry on with the next file.
    std::optional<ChangedFile> fetch_pr_file(std::string_view head_slug, std::string_view head, std::string const& path)
    {
        auto api_path = contents_api_path(path);
        if (!api_path)
            return std::nullopt;
        // The ref goes as a field of its own, which gh puts into the query for a GET.
        auto content = run_gh({ "api", "--method", "GET", fmt::format("repos/{}/contents/{}", head_slug, *api_path), "-f",
            fmt::format("ref={}", head), "--jq", ".content" });
        if (!content)
            return std::nullopt;
        // GitHub breaks the base64 text into lines, and gh ends its output with a newline, so
        // whitespace has to go before decoding.
        auto decoded = platform::base64_decode(strip_whitespace(*content));
        // The UTF-8 check keeps binary files out, because the text is to become a JSON string. The
        // size is measured after decoding, so the limit means the same here as for local files.
        if (!decoded || !is_valid_utf8(*decoded) || !fits_review(*decoded))
            return std::nullopt;
        return ChangedFile { path, std::move(*decoded) };
    }

    // A missing key and a value of another type, null included, look alike to the caller, which
    // can then apply one fallback for both.
    std::optional<std::string> string_member(json::Value const& value, std::string_view key)
    {
        auto const* member = value.find(key);
        if (!member || !member->is_string())
            return std::nullopt;
        return member->as_string();
    }

    std::string not_github_text()
    {
        return fmt::format("That isn't a GitHub link: paste the address of a pull request on {}.", github_web_host);
    }

    std::string expected_form_text()
    {
        return fmt::format("That isn't a pull request link: it should read {}/owner/repo/pull/<number>.", github_web_host);
    }

}

std::string_view leading_digits(std::string_view text)
{
    // "42?diff=split" gives "42", and text that starts with anything but a digit gives an empty
    // view. The result points into the given text and must not outlive it.
    std::size_t end = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    return text.substr(0, end);
}

std::string strip_whitespace(std::string_view text)
{
    // Whitespace is judged by whole code points, so the text must decode first; if it is not valid
    // UTF-8 it is returned unchanged.
    auto points = decode_utf8(text);
    if (!points)
        return std::string(text);
    std::string kept;
    for (char32_t c : *points) {
        if (!is_unicode_white_space(c))
            append_utf8(kept, c);
    }
    return kept;
}

std::string build_review_request(std::string_view name, std::string_view default_branch, std::string_view head,
    std::string_view base, std::string_view diff, std::vector<ChangedFile> const& files, std::string_view lineage)
{
    auto changed = json::Value::array();
    for (auto const& file : files)
        changed.push_back(json::Value(json::Object { { "path", file.path }, { "full_source", file.full_source } }));
    // The head goes in twice, as head_sha and as the provenance's commit_sha, and both must name
    // the same state. The schema version, the runner and the mechanical part are constants:
    // nothing in this function computes them.
    json::Value request(json::Object {
        { "schema_version", "1" },
        { "repo", json::Value(json::Object { { "name", name }, { "default_branch", default_branch } }) },
        { "head_sha", head },
        { "base_sha", base },
        { "provenance",
            json::Value(json::Object {
                { "runner", "nestrel-ostley" },
                { "commit_sha", head },
                { "command_lineage", json::Value(json::Array { json::Value(lineage) }) },
            }) },
        { "diff", diff },
        { "mechanical", json::Value(json::Object { { "gate", "pass" }, { "findings", json::Value::array() } }) },
        { "changed_files", std::move(changed) },
    });
    return json::write_compact(request);
}

Result<std::string> review_working_tree(std::string_view folder)
{
    if (!git_capture(folder, { "rev-parse", "--is-inside-work-tree" }))
        return fail("not a git repository");
    // In a repository without commits HEAD does not resolve, and "0" stands in so that a request
    // can still be built.
    auto head = git_capture(folder, { "rev-parse", "HEAD" }).value_or("0");
    auto origin_head = git_capture(folder, { "symbolic-ref", "--short", "refs/remotes/origin/HEAD" });
    auto default_branch = origin_head ? std::string(after_last_slash(*origin_head)) : std::string("main");
    // The base is where HEAD left the default branch. If git cannot tell, for instance because no
    // local branch has that name, the previous commit serves. If HEAD has no parent either,
    // base_sha becomes head itself and the committed part of the diff is empty.
    auto base = git_capture(folder, { "merge-base", "HEAD", default_branch });
    if (!base)
        base = git_capture(folder, { "rev-parse", "HEAD~1" });
    auto base_sha = base.value_or(head);
    auto committed = git_capture(folder, { "diff", fmt::format("{}...HEAD", base_sha) }).value_or("");
    // Compares the working folder with HEAD, so it holds staged and unstaged edits to tracked
    // files; files git does not track are absent.
    auto working = git_capture(folder, { "diff", "HEAD" }).value_or("");
    // The two diffs are placed one after the other, not merged, so a file that was committed and
    // then edited again appears in both.
    auto diff = working.empty() ? committed : fmt::format("{}\n{}", committed, working);
    auto top = git_capture(folder, { "rev-parse", "--show-toplevel" });
    auto name = top ? std::string(after_last_slash(*top)) : std::string("repo");

    // Paths come NUL-separated: in lines git would quote every name outside ASCII, and such a name
    // would then not be found. They are relative to the top folder, wherever the review started.
    std::vector<ChangedFile> files;
    auto names = git_stdout(folder, { "diff", "-z", "--name-only", base_sha, "HEAD" }).value_or("");
    std::size_t considered = 0;
    for (auto path : tools::split_on(names, '\0')) {
        if (path.empty())
            continue;
        // The comparison uses the count before this path is added: paths 1 to 50 see 0 to 49 and
        // go on, and the 51st sees 50 and stops the loop. Empty pieces, such as the one after the
        // final NUL, are skipped earlier and not counted.
        if (considered++ == most_local_files)
            break;
        // The names come from the commits but the text comes from disk, so it includes later edits
        // to these files that are not committed yet.
        if (auto text = read_changed_file(top ? *top : std::string(folder), path))
            files.push_back({ std::string(path), std::move(*text) });
    }
    return build_review_request(name, default_branch, head, base_sha, diff, files, "ostley review (working tree)");
}

Result<std::string> review_from_pr_url(std::string_view address)
{
    auto link = trim_white_space(address);
    auto marker = fmt::format("{}/", github_web_host);
    auto at = link.find(marker);
    if (at == std::string_view::npos)
        return fail(not_github_text());
    auto path = link.substr(at + marker.size());
    // Cuts at a second marker, which keeps two links pasted together from running into each other;
    // when there is none, find gives npos and the whole path stays.
    path = path.substr(0, path.find(marker));
    // "owner/repo/pull/42/files" splits into five pieces, with "pull" third and "42" fourth;
    // whatever follows the fourth is ignored.
    auto pieces = tools::split_on(path, '/');
    if (pieces.size() < 4 || pieces[2] != "pull")
        return fail(expected_form_text());
    // Owner and repository go into gh's command lines and API paths: only names GitHub could have.
    if (!is_repo_segment(pieces[0]) || !is_repo_segment(pieces[1]))
        return fail("malformed owner/repo in URL");
    auto digits = leading_digits(pieces[3]);
    std::uint32_t number = 0;
    // The digits must also fit 32 bits: 4294967295 is accepted, while 4294967296 makes from_chars
    // report an error and the link is refused.
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || error != std::errc {} || end != digits.data() + digits.size())
        return fail("no PR number in URL");

    auto slug = fmt::format("{}/{}", pieces[0], pieces[1]);
    // The link is rebuilt from the checked parts, so no query, fragment or other text from the
    // pasted address reaches gh.
    auto pr_link = fmt::format("https://{}/{}/pull/{}", github_web_host, slug, number);
    auto diff = TRY(run_gh({ "pr", "diff", pr_link }));
    auto facts_text = TRY(run_gh({ "pr", "view", pr_link, "--json", "files,baseRefName,headRefName,headRepositoryOwner,headRepository" }));
    auto facts = TRY(json::parse(facts_text));

    auto base = string_member(facts, "baseRefName").value_or("main");
    auto head = string_member(facts, "headRefName").value_or("pr-head");
    // A pull request from a fork has its head branch in the fork, so the files must be fetched
    // there. The link's own repository stays in use unless both the owner and the name are present
    // and well formed.
    auto head_slug = slug;
    auto const* owner = facts.find("headRepositoryOwner");
    auto const* repository = facts.find("headRepository");
    if (owner && repository) {
        auto login = string_member(*owner, "login");
        auto repo_name = string_member(*repository, "name");
        if (login && repo_name && is_repo_segment(*login) && is_repo_segment(*repo_name))
            head_slug = fmt::format("{}/{}", *login, *repo_name);
    }

    std::vector<ChangedFile> files;
    if (auto const* listed = facts.find("files"); listed && listed->is_array()) {
        std::size_t seen = 0;
        for (auto const& entry : listed->as_array()) {
            // Each entry can cost a gh process and a network request, so the loop ends after 30
            // entries, whether or not they gave a file.
            if (seen++ == most_fetched_files)
                break;
            if (auto file_path = string_member(entry, "path")) {
                if (auto file = fetch_pr_file(head_slug, head, *file_path))
                    files.push_back(std::move(*file));
            }
        }
    }
    return build_review_request(slug, base, head, base, diff, files, fmt::format("ostley review-url {}", address));
}

Result<std::string> pr_diff(std::string_view folder, std::uint32_t number)
{
    return run_gh_in(folder, { "pr", "diff", std::to_string(number) });
}

std::string list_open_prs(std::string_view folder)
{
    auto listed = run_gh_in(folder, { "pr", "list", "--json", "number,title,author,headRefName", "--limit", "30" });
    return listed ? std::move(*listed) : std::string("[]");
}

Result<std::string> review_diff_body(std::string_view folder)
{
    // Asked first so that missing credentials end the command before any git work is done.
    TRY(signin::credentials_to("review these changes"));
    auto request = TRY(review_working_tree(folder));
    return signin::gateway_post_body(review_path, request);
}

Result<std::string> review_url_body(std::string_view address)
{
    auto request = TRY(review_from_pr_url(address));
    return signin::gateway_post_body(review_path, request);
}

Result<std::string> review_pr_body(std::string_view folder, std::uint32_t number)
{
    auto diff = TRY(pr_diff(folder, number));
    // Only the diff is fetched on this route. The name, branch and base are fixed labels, the head
    // is made from the number, as in "pr-42", and the file list is empty.
    auto request = build_review_request(
        "peer-pr", "main", fmt::format("pr-{}", number), "base", diff, {}, fmt::format("ostley review (PR #{})", number));
    return signin::gateway_post_body(review_path, request);
}

}

/*
 * Clones a repository into a hidden folder beside its destination and moves it into place once it
 * is complete, so a failed clone leaves the destination as it was. clone_repository checks the
 * URL, picks name and parent, notes the fresh folder and tries gh, then git. The child's stderr
 * runs through parse_clone_progress into a CloneProgressReader, which turns progress lines into
 * percentages for the sink and keeps the last other lines as error text. A stop request is looked
 * at between reads and ends the child.
 */
#include "worktrees/clone_progress.h"

#include "platform/crypto.h"
#include "platform/folder.h"
#include "platform/folder_swap.h"
#include "platform/known_folders.h"
#include "shell/settings.h"
#include "tools/text.h"
#include "worktrees/clone_leftovers.h"
#include "worktrees/git_runner.h"
#include "worktrees/git_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace ostley::worktrees {

namespace {

    namespace fs = std::filesystem;

    struct Phase {
        std::string_view name;
        unsigned from;
        unsigned to;
    };

    // The names are the words git prints, and the numbers are each phase's share of the whole
    // clone. The first three share 0 to 5; after them a phase starts where the one before it ends.
    constexpr std::array<Phase, 6> phases { {
        { "Enumerating objects", 0, 5 },
        { "Counting objects", 0, 5 },
        { "Compressing objects", 0, 5 },
        { "Receiving objects", 5, 80 },
        { "Resolving deltas", 80, 95 },
        { "Updating files", 95, 100 },
    } };

    constexpr std::size_t kept_error_lines = 5;
    constexpr std::size_t chunk_bytes = 4096;
    // How long the reader waits for output before it looks at the stop request again.
    constexpr std::chrono::milliseconds stop_poll { 100 };
    constexpr std::string_view cancelled_text = "the clone was cancelled";

    bool is_name_character(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    }

    std::string name_or_repo(std::string name)
    {
        // This holds for an empty name too. "", "." and ".." would make the destination the parent
        // folder itself or the one above it, so they become "repo".
        if (std::ranges::all_of(name, [](char c) { return c == '.'; }))
            return "repo";
        return name;
    }

    std::optional<unsigned> percentage(std::string_view text)
    {
        // from_chars does not accept a plus sign, so one is taken off first.
        if (text.starts_with('+'))
            text.remove_prefix(1);
        unsigned value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text has to be a number up to 100: "45" passes, "45x" and "101" do not.
        if (text.empty() || error != std::errc {} || end != text.data() + text.size() || value > 100)
            return std::nullopt;
        return value;
    }

    std::string folder_name(CloneRequest const& request)
    {
        if (request.name_override) {
            auto given = trim_white_space(*request.name_override);
            if (!given.empty()) {
                auto name = sanitize_repo_name(given);
                // A leading dash would make the folder look like an option to command-line tools.
                // "--my app" is first reduced to "--myapp" and then to "myapp"; a name of dashes
                // alone is emptied here and becomes "repo".
                name.erase(0, name.find_first_not_of('-'));
                return name_or_repo(std::move(name));
            }
        }
        return repo_name_from_url(request.url);
    }

    Result<fs::path> clone_parent(std::optional<std::string> const& parent)
    {
        if (parent && !trim_white_space(*parent).empty()) {
            auto given = std::string(trim_white_space(*parent));
            fs::path folder(given);
            // A relative folder would depend on the directory the program happens to run in.
            if (!folder.is_absolute())
                return fail(fmt::format("the clone location must be an absolute folder: {}", given));
            if (!platform::is_folder(folder))
                return fail(fmt::format("the clone location does not exist: {}", given));
            return folder;
        }
        // The default folder is created when it is missing, whereas a folder the caller names must
        // already exist.
        auto folder = TRY(default_clone_folder());
        if (auto made = platform::make_folders(folder); !made)
            return fail(made.error().text);
        return folder;
    }

    bool occupied(fs::path const& path)
    {
        // The link itself is looked at, so a symbolic link whose target is gone still occupies the
        // name.
        return platform::path_status(path, platform::Links::NoFollow).has_value();
    }

    std::string exists_text(fs::path const& target)
    {
        return fmt::format(
            "EXISTS:{0}:a folder already exists at {0} \u2014 open it, re-clone over it, or clone under a new name", target.string());
    }

    // A name beside the destination that nothing uses, hidden, so the half clone does not show up
    // among the user's projects while it grows.
    Result<fs::path> fresh_sibling(fs::path const& parent, std::string const& name)
    {
        for (int attempt = 0; attempt < 8; ++attempt) {
            auto bytes = TRY(platform::random_bytes(4));
            std::string suffix;
            // Four bytes at two digits each, with a leading zero where needed, give the eight
            // lowercase hex digits that clone_suffix requires. With another format the clone could
            // not be noted or cleaned up.
            for (unsigned char byte : bytes)
                suffix += fmt::format("{:02x}", byte);
            auto path = parent / fmt::format(".{}.clone-{}", name, suffix);
            if (!occupied(path))
                return path;
        }
        return fail("could not find a free folder name for the clone");
    }

    // The result is dropped because callers are already on their way to another attempt or to
    // reporting a more useful error.
    void remove_quietly(fs::path const& path)
    {
        (void)platform::remove_path_tree(path);
    }

    // git names the folder it clones into; the user knows only the destination.
    std::string with_target_named(std::string text, fs::path const& fresh, fs::path const& target)
    {
        auto from = fresh.string();
        auto to = target.string();
        // The search goes on behind the inserted text, so a destination that contained the
        // searched path could not be replaced over and over.
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    }

    // git's words come after a sentence of the program's own, cut to their first line without git's
    // "fatal: " and "error: ".
    std::string git_refusal_text(std::string const& url, std::string_view git_text)
    {
        // git tells what it was doing ("Cloning into …") before why it stopped.
        auto line = first_meaningful_line(git_text);
        // The first line with one of git's prefixes wins; without one, the first meaningful line
        // stays. "Cloning into 'x'..." followed by "fatal: repository not found" gives "repository
        // not found".
        for (auto candidate : tools::split_lines(git_text)) {
            auto trimmed = trim_white_space(candidate);
            if (trimmed.starts_with("fatal: ") || trimmed.starts_with("error: ")) {
                line = std::string(trimmed);
                break;
            }
        }
        // `said` is a view into `line`, which must not change from here on.
        std::string_view said = strip_repeated_prefix(strip_repeated_prefix(line, "fatal: "), "error: ");
        if (said.empty())
            return fmt::format("Vemra couldn't clone {}: git stopped without saying why.", url);
        return fmt::format("Vemra couldn't clone {}. git said: {}", url, said);
    }

    Result<void> clone_attempts(std::string const& url, fs::path const& fresh, std::string const& search_path,
        CloneProgressSink const& sink, std::stop_token stop)
    {
        // Arguments after the bare "--" are passed on by gh to git clone.
        auto first = run_clone_command(search_path, "gh", { "repo", "clone", url, fresh.string(), "--", "--progress" }, sink, stop);
        // A zero exit code is not enough: the folder must be there as well, otherwise git gets its
        // turn.
        if (first && occupied(fresh))
            return {};
        // Without this check a cancelled gh run would go straight on to a second clone.
        if (stop.stop_requested())
            return fail(std::string(cancelled_text));
        // git refuses to clone into a folder that already has content, so what gh left has to go
        // first.
        remove_quietly(fresh);
        if (auto cloned = run_clone_command(search_path, "git", { "clone", "--progress", "--", url, fresh.string() }, sink, stop);
            !cloned)
            return fail(stop.stop_requested() ? std::string(cancelled_text) : git_refusal_text(url, cloned.error().message));
        if (occupied(fresh))
            return {};
        // Reached when git reported success but no folder appeared. gh's own error is the better
        // explanation if it had one.
        return fail(first ? fmt::format("clone failed for {}", url) : first.error().message);
    }

    // Moves the finished clone to its destination in one step; a folder it replaces is swapped out
    // whole and only then removed.
    Result<void> place_clone(fs::path const& fresh, fs::path const& target, bool replacing)
    {
        if (replacing) {
            auto swapped = platform::exchange_paths(fresh, target);
            if (swapped) {
                // After the exchange `fresh` names the old folder, so this deletes what was
                // replaced. A failure here is just logged, because the clone is already in place.
                if (auto removed = platform::remove_path_tree(fresh); !removed)
                    std::fprintf(stderr, "ostley: could not remove the replaced folder %s: %s\n", fresh.c_str(),
                        removed.error().text.c_str());
                return {};
            }
            // Without a folder to replace any more, the clone goes in as a new one.
            if (swapped.error().failure != platform::PlaceFailure::Missing) {
                remove_quietly(fresh);
                return fail(swapped.error().text);
            }
        }
        // Something may have appeared at the destination while the clone ran. It is not
        // overwritten but reported as an existing folder.
        auto placed = platform::rename_no_replace(fresh, target);
        if (placed)
            return {};
        remove_quietly(fresh);
        if (placed.error().failure == platform::PlaceFailure::Exists)
            return fail(exists_text(target));
        return fail(placed.error().text);
    }

}

bool is_scp_like_url(std::string_view text)
{
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon + 1 == text.size())
        return false;
    // The @ must come before the first colon and something must follow it: "git@host:team/app"
    // passes, "host:app" and "git@host:" do not.
    return text.substr(0, colon).find('@') != std::string_view::npos;
}

bool clone_url_ok(std::string_view url)
{
    url = trim_white_space(url);
    // A leading dash would be read as an option by the programs the URL is handed to.
    if (url.empty() || url.starts_with('-'))
        return false;
    for (auto scheme : { "https://", "http://", "git://", "ssh://", "file://", "/" }) {
        if (url.starts_with(scheme))
            return true;
    }
    return is_scp_like_url(url);
}

std::string sanitize_repo_name(std::string_view name)
{
    std::string kept;
    for (char c : name) {
        // Other characters are dropped, not replaced, so "my repo" becomes "myrepo". The result
        // can be empty, which callers handle through name_or_repo.
        if (is_name_character(c))
            kept += c;
    }
    return kept;
}

std::string repo_name_from_url(std::string_view url)
{
    url = trim_white_space(url);
    while (url.ends_with('/'))
        url.remove_suffix(1);
    if (url.size() > 3 && url.ends_with(".git"))
        url.remove_suffix(4);
    auto cut = url.find_last_of("/:");
    auto last = cut == std::string_view::npos ? url : url.substr(cut + 1);
    return name_or_repo(sanitize_repo_name(last));
}

std::optional<CloneProgress> parse_progress_segment(std::string_view segment)
{
    auto decoded = tools::decode_utf8_lossy(segment);
    auto text = trim_white_space(strip_repeated_prefix(trim_white_space(decoded), "remote:"));
    for (auto const& phase : phases) {
        if (!text.starts_with(phase.name))
            continue;
        auto rest = trim_white_space(strip_repeated_prefix(text.substr(phase.name.size()), ":"));
        // Without a percent sign the whole rest is tried as a number. "Enumerating objects: 12,
        // done." therefore gives no report, and the reader keeps it as ordinary text.
        auto pct = percentage(trim_white_space(rest.substr(0, rest.find('%'))));
        if (!pct)
            return std::nullopt;
        // Multiplying before dividing keeps the integer result useful: receiving at 40 gives 5 +
        // 40 * 75 / 100 = 35, while dividing first would give 5.
        auto overall = phase.from + *pct * (phase.to - phase.from) / 100;
        return CloneProgress { std::string(phase.name), std::uint8_t(*pct), std::uint8_t(overall) };
    }
    return std::nullopt;
}

CloneProgressReader::CloneProgressReader(CloneProgressSink sink)
    : m_sink(std::move(sink))
{
}

void CloneProgressReader::segment(std::string_view bytes)
{
    if (auto report = parse_progress_segment(bytes)) {
        if (m_sink)
            m_sink(*report);
        // Progress lines stay out of the kept lines even when there is no sink, as they would push
        // out the error that matters.
        return;
    }
    auto decoded = tools::decode_utf8_lossy(bytes);
    if (trim_white_space(decoded).empty())
        return;
    // Only the last lines make the error text, so only they are kept.
    if (m_lines.size() == kept_error_lines)
        m_lines.erase(m_lines.begin());
    m_lines.push_back(std::move(decoded));
}

void CloneProgressReader::feed(std::string_view bytes)
{
    m_pending.append(bytes);
    std::size_t start = 0;
    // git redraws a progress line with a carriage return and ends others with a newline, so both
    // close a segment. The empty piece inside "\r\n" is dropped by segment().
    for (auto end = m_pending.find_first_of("\r\n"); end != std::string::npos; end = m_pending.find_first_of("\r\n", start)) {
        segment(std::string_view(m_pending).substr(start, end - start));
        start = end + 1;
    }
    // The unfinished rest waits for the next chunk, so a line cut in the middle of a number or
    // character is still read whole. Erasing after the loop keeps the positions used in it valid.
    m_pending.erase(0, start);
}

// The last line may have no line ending. Call this after the final feed and before error_text, or
// that line is missing from the message.
void CloneProgressReader::finish()
{
    if (!m_pending.empty())
        segment(m_pending);
    m_pending.clear();
}

std::string CloneProgressReader::error_text() const
{
    std::string text;
    for (auto const& line : m_lines) {
        auto trimmed = trim_white_space(line);
        if (trimmed.empty())
            continue;
        if (!text.empty())
            text += '\n';
        text += trimmed;
    }
    return text;
}

Result<void> parse_clone_progress(tools::ToolCommand command, CloneProgressSink const& sink, std::stop_token stop)
{
    command.set_stdin(platform::Stdio::Null);
    command.set_stdout(platform::Stdio::Null);
    // git writes both progress and errors to stderr, so this one pipe carries all that the reader
    // needs.
    command.set_stderr(platform::Stdio::Pipe);
    auto child = TRY(command.spawn());
    CloneProgressReader reader(sink);
    std::array<char, chunk_bytes> buffer;
    while (true) {
        if (stop.stop_requested()) {
            // git starts helper processes for the transfer, so the whole tree is ended. The wait
            // afterwards collects the child's exit.
            child.kill_tree();
            (void)child.wait();
            return fail(std::string(cancelled_text));
        }
        auto got = platform::read_pipe(child.stderr_pipe(), buffer.data(), buffer.size(), stop_poll);
        if (!got) {
            child.kill_tree();
            (void)child.wait();
            return fail(got.error().message);
        }
        // No value means that the wait ran out without output, and the loop looks at the stop
        // request again. A count of zero is the end of the pipe.
        if (!*got)
            continue;
        if (**got == 0)
            break;
        reader.feed(std::string_view(buffer.data(), **got));
    }
    reader.finish();
    // The child is waited for after its pipe has ended; waiting earlier could hang on a child that
    // is blocked writing to a full pipe.
    auto code = TRY(child.wait());
    if (code == 0)
        return {};
    return fail(reader.error_text());
}

Result<void> run_clone_command(std::string_view search_path, std::string_view program, std::vector<std::string> const& args,
    CloneProgressSink const& sink, std::stop_token stop)
{
    // git goes through the runner's own command, with its fixed options; gh starts git itself.
    auto command = program == "git" ? git_command(args, std::string(search_path))
                                    : tools::tool_command_with_path(std::string(program), std::string(search_path)).args(args);
    // No terminal is there to answer a credential prompt: without this, a clone started from a
    // terminal would wait on it unseen.
    command.set_env("GIT_TERMINAL_PROMPT", "0");
    return parse_clone_progress(std::move(command), sink, stop);
}

Result<std::filesystem::path> default_clone_folder()
{
    // The setting comes before the environment variable, and that before the program's home. A
    // blank or relative value is passed over without an error.
    if (auto configured = shell::get_default_repos_dir()) {
        fs::path folder(std::string(trim_white_space(*configured)));
        if (folder.is_absolute())
            return folder;
    }
    if (char const* variable = std::getenv("NESTREL_REPOS_DIR")) {
        fs::path folder(std::string(trim_white_space(variable)));
        if (folder.is_absolute())
            return folder;
    }
    return TRY(platform::ostley_home()) / "repos";
}

Result<std::string> clone_repository(CloneRequest const& request, CloneProgressSink const& sink, std::stop_token stop)
{
    if (!clone_url_ok(request.url))
        return fail(fmt::format("invalid repository URL: {}", request.url));
    auto name = folder_name(request);
    auto parent = TRY(clone_parent(request.parent));
    auto target = parent / name;
    bool replacing = occupied(target);
    // Asked before anything is downloaded. place_clone tests again, since the answer may have
    // changed by then.
    if (replacing && !request.overwrite)
        return fail(exists_text(target));

    auto search_path = tools::tool_path_env();
    // What clones into this parent cut short by a kill left behind goes first.
    (void)remove_clone_leftovers(parent);
    auto fresh = TRY(fresh_sibling(parent, name));
    // Without its note the clone still runs; only a kill's leftover would then stay for good.
    (void)note_clone_in_progress(fresh);
    // The destructor drops the note on every return below, after the folder has been moved or its
    // removal tried. It holds a reference, so it must be declared after `fresh` to be destroyed
    // before it.
    struct Forget {
        fs::path const& fresh;
        ~Forget() { forget_clone_in_progress(fresh); }
    } forget { fresh };
    if (auto cloned = clone_attempts(request.url, fresh, search_path, sink, stop); !cloned) {
        remove_quietly(fresh);
        return fail(with_target_named(std::move(cloned.error().message), fresh, target));
    }
    // `replacing` still holds what was seen before the download. If the old folder has gone since,
    // place_clone puts the clone in as a new one.
    TRY(place_clone(fresh, target, replacing));
    return target.string();
}

}

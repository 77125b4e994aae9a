/*
 * Finds what recordings and sessions left under a project's `.nestrel` folder and proposes it for
 * clean-up; nothing is deleted here. Each search collects paths, drops those reached through links
 * or too young, and turns the rest into items with `make_cleanup_item`. The video and scratch
 * searches also report what they kept and why. Times are seconds since 1970, with `now` given by
 * the caller.
 */
#include "hygiene/run_debris.h"

#include "hygiene/folder_measures.h"
#include "platform/crypto.h"
#include "platform/fd.h"
#include "platform/fd_tree.h"
#include "platform/folder.h"
#include "platform/process.h"
#include "platform/regular_files.h"
#include "tools/text.h"
#include "json/reader.h"

namespace ostley::hygiene {

namespace fs = std::filesystem;

namespace {

    constexpr double one_hour = 3600;
    constexpr double one_day = 86'400;
    constexpr double thirty_days = 2'592'000;

    // Links are not followed, so a link to a folder does not count, nor does a missing path.
    bool is_real_dir(fs::path const& path)
    {
        auto status = platform::path_status(path, platform::Links::NoFollow);
        return status && status->kind == platform::EntryKind::Folder;
    }

    // Answers 0 for a missing entry or a time before 1970. Otherwise whole seconds and the
    // remainder are converted apart: 1'500'000'000 ns gives 1 + 0.5.
    double own_mtime(fs::path const& path)
    {
        auto status = platform::path_status(path, platform::Links::NoFollow);
        if (!status || status->modified_ns < 0)
            return 0;
        return double(status->modified_ns / 1'000'000'000) + double(status->modified_ns % 1'000'000'000) / 1e9;
    }

    // A folder that is missing or cannot be listed gives no entries, just like an empty one, so
    // callers loop without a check.
    std::vector<fs::path> entries_of(fs::path const& folder)
    {
        std::vector<fs::path> entries;
        auto opened = platform::Folder::open(folder);
        auto listed = opened ? opened->list() : std::unexpected(opened.error());
        if (!listed)
            return entries;
        for (auto const& entry : *listed)
            entries.push_back(folder / entry.name);
        return entries;
    }

    std::string text_of(fs::path const& path)
    {
        return tools::decode_utf8_lossy(path.string());
    }


    // A file that cannot be read or parsed gives a default value; callers test `is_object` before
    // looking inside.
    json::Value parsed_or_empty(fs::path const& path)
    {
        auto text = platform::read_regular_file(path);
        if (!text)
            return {};
        auto value = json::parse(*text);
        return value ? std::move(*value) : json::Value {};
    }

    bool contains_any(std::vector<std::string> const& texts, std::string_view needle)
    {
        // An empty needle is found in every text, so without this test a video with no name would
        // count as referenced by any pull request.
        return !needle.empty() && std::ranges::any_of(texts, [&](std::string const& text) {
            return text.find(needle) != std::string::npos;
        });
    }

    struct Video {
        fs::path path;
        std::string name; // the flow's or the proof's folder name
    };

    // Judges by the lock's content alone: a non-empty host is enough, else an integer pid that
    // fits 32 bits. {"pid": 4242} counts as live, {"pid": "4242"} does not.
    bool live_lock(json::Value const& lock)
    {
        if (!lock.is_object())
            return false;
        if (auto const* host = lock.find("host"); host && host->is_string() && !host->as_string().empty())
            return true;
        auto const* pid = lock.find("pid");
        if (!pid || !pid->is_integer())
            return false;
        auto value = pid->integer();
        return value && *value >= INT32_MIN && *value <= INT32_MAX;
    }

}

// Every condition is recorded as passed, so the caller must have tested them all beforehand. Size
// and time come from measuring the whole tree.
CleanupItem make_cleanup_item(
    std::string kind, fs::path const& path, std::string reason, std::vector<std::string> const& conditions)
{
    auto measure = platform::measure_tree(path);
    CleanupItem item { std::move(kind), text_of(path), measure.bytes, std::move(reason), {}, measure.newest_mtime };
    for (auto const& condition : conditions)
        item.checks.push_back({ condition, true });
    return item;
}

// Checks each folder between the root and the last name, so that no link on the way can lead a
// removal out of the project. For "/p/.nestrel/proof/a" below "/p" it tests ".nestrel" and
// "proof". The last name itself is left to the caller.
bool inside_through_real_dirs(fs::path const& root, fs::path const& path)
{
    auto rest = relative_below(root, path);
    if (!rest)
        return false;
    fs::path walked = root;
    auto names = fs::path(*rest);
    auto last = std::prev(names.end());
    for (auto it = names.begin(); it != last; ++it) {
        walked /= *it;
        if (!is_real_dir(walked))
            return false;
    }
    return true;
}

// A missing or unreadable state file means not running.
bool flow_is_running(fs::path const& flow)
{
    auto state = parsed_or_empty(flow / "state.json");
    if (!state.is_object())
        return false;
    auto const* status = state.find("status");
    return status && status->is_string() && status->as_string() == "running";
}

std::vector<fs::path> mp4_files(fs::path const& folder)
{
    std::vector<fs::path> videos;
    for (auto const& entry : entries_of(folder)) {
        // The comparison is exact: "clip.mp4" counts, "clip.MP4" does not.
        if (entry.extension() == ".mp4")
            videos.push_back(entry);
    }
    return videos;
}

std::vector<CleanupItem> frames_candidates(fs::path const& project, double now)
{
    auto base = project / ".nestrel";
    std::vector<fs::path> candidates;
    for (auto const& flow : entries_of(base / "flows")) {
        // The state is looked at first, so a running flow's frames are left out whatever their
        // age.
        if (is_real_dir(flow) && !flow_is_running(flow))
            candidates.push_back(flow / "demo/frames");
    }
    for (auto const& proof : entries_of(base / "proof")) {
        if (is_real_dir(proof))
            candidates.push_back(proof / "frames");
    }
    std::vector<CleanupItem> items;
    for (auto const& candidate : candidates) {
        // The first test covers the frames folder itself and the second the folders leading to it,
        // such as "demo"; together they rule out links along the whole path below the project.
        if (!is_real_dir(candidate) || !inside_through_real_dirs(project, candidate))
            continue;
        // Goes by the newest time in the tree, so frames still being written keep the folder. At
        // now = 10'000 a newest time of 6'399 qualifies and 6'400 does not.
        if (now - one_hour > newest_mtime(candidate))
            items.push_back(make_cleanup_item("frames", candidate,
                "recording frames left behind (not encoded), flow not running, older than 1 h",
                { "flow_not_running", "older_than_1h" }));
    }
    return items;
}

// Looks in each flow's "demo" folder, in each proof folder and one level below that. Old videos
// become items unless an open pull request refers to them.
DebrisFound proof_video_candidates(fs::path const& project, double now, OpenPrLister const& lister)
{
    auto base = project / ".nestrel";
    std::vector<Video> videos;
    for (auto const& flow : entries_of(base / "flows")) {
        for (auto const& video : mp4_files(flow / "demo"))
            videos.push_back({ video, text_of(flow.filename()) });
    }
    for (auto const& proof : entries_of(base / "proof")) {
        if (!is_real_dir(proof))
            continue;
        auto name = text_of(proof.filename());
        for (auto const& video : mp4_files(proof))
            videos.push_back({ video, name });
        for (auto const& inner : entries_of(proof)) {
            if (is_real_dir(inner)) {
                // Videos one level down carry the outer proof folder's name, which is the one
                // searched for in pull requests.
                for (auto const& video : mp4_files(inner))
                    videos.push_back({ video, name });
            }
        }
    }
    std::vector<Video> old;
    for (auto& video : videos) {
        // The link check happens here for all videos together, including those of flows, whose
        // folders were not tested above.
        if (inside_through_real_dirs(project, video.path) && now - thirty_days > own_mtime(video.path))
            old.push_back(std::move(video));
    }
    DebrisFound found;
    // With nothing old enough the lister is not called, which saves a possibly slow request.
    // Otherwise it is called once for all videos.
    if (old.empty())
        return found;
    auto pulls = lister(project);
    for (auto const& video : old) {
        // Without a list no reference can be ruled out, so every old video is kept.
        if (!pulls) {
            found.kept.push_back({ text_of(video.path), "open PRs unknown: every video kept" });
            continue;
        }
        // A match anywhere in the text is enough: the name "login" is found in the branch
        // "feature/login-fix". Short names therefore keep more videos, not fewer.
        bool referenced = contains_any(pulls->heads, video.name) || contains_any(pulls->bodies, video.name);
        if (!referenced) {
            // A body may also cite the video by the SHA-256 of its content. The file is read and
            // hashed only if the name was not found.
            if (auto bytes = platform::read_regular_file(video.path))
                referenced = contains_any(pulls->bodies, platform::sha256_hex(*bytes));
        }
        if (referenced)
            found.kept.push_back({ text_of(video.path), "referenced by an open PR" });
        else
            found.items.push_back(make_cleanup_item("video", video.path,
                "proof video older than 30 days, no open PR refers to it", { "past_retention", "no_open_pr" }));
    }
    return found;
}

DebrisFound scratch_candidates(fs::path const& project, double now)
{
    DebrisFound found;
    auto scratch = project / ".nestrel/tmp";
    if (!is_real_dir(scratch) || !inside_through_real_dirs(project, scratch))
        return found;
    std::vector<fs::path> locks;
    std::vector<fs::path> others;
    for (auto const& entry : entries_of(scratch)) {
        auto name = entry.filename().string();
        // Session locks are set apart from other entries, and ".gitignore" goes in neither list,
        // so it is never proposed.
        if (name.starts_with(".vemra-session-") && name.ends_with(".lock"))
            locks.push_back(entry);
        else if (name != ".gitignore")
            others.push_back(entry);
    }
    // All locks are examined before anything is proposed: a single live one keeps the entire
    // folder, including ended locks and old entries.
    for (auto const& lock : locks) {
        if (live_lock(parsed_or_empty(lock))) {
            found.kept.push_back({ text_of(scratch), "a live session lock is held on this scratch dir" });
            return found;
        }
    }
    // Once no lock is live, the leftover locks qualify at any age, while other entries must also
    // be more than a day old.
    for (auto const& lock : locks)
        found.items.push_back(
            make_cleanup_item("tmp", lock, "session lock of a session that ended", { "session_ended" }));
    for (auto const& entry : others) {
        if (now - one_day > newest_mtime(entry))
            found.items.push_back(make_cleanup_item("tmp", entry, "scratch entry older than 24 h, no session lock held",
                { "older_than_max_age", "no_session_lock" }));
    }
    return found;
}

// An absent result means the list is unknown and makes `proof_video_candidates` keep every old
// video. An empty list means no pull request is open. The two must not be mixed up.
std::optional<OpenPullRequests> open_pr_refs(fs::path const& project)
{
    platform::SpawnSpec spec;
    spec.program = "gh";
    spec.args = { "pr", "list", "--state", "open", "--json", "headRefName,body", "--limit", "200" };
    spec.env = platform::current_environment();
    // `gh` works out the repository from its working folder.
    spec.cwd = project.string();
    auto run = platform::run_capture(spec);
    if (!run || run->exit_code != 0)
        return std::nullopt;
    auto listing = json::parse(run->out);
    if (!listing || !listing->is_array())
        return std::nullopt;
    OpenPullRequests pulls;
    std::size_t seen = 0;
    for (auto const& pull : listing->as_array()) {
        if (++seen > 200)
            break;
        auto text = [&](std::string_view key) {
            // An entry that is no object, or lacks the member, gives an empty text. That keeps
            // heads and bodies equally long, and an empty text matches no name.
            auto const* value = pull.is_object() ? pull.find(key) : nullptr;
            return value && value->is_string() ? value->as_string() : std::string();
        };
        pulls.heads.push_back(text("headRefName"));
        pulls.bodies.push_back(text("body"));
    }
    return pulls;
}

}

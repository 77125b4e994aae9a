// Frames, proof videos and scratch entries: offered only when old and unused, and never through a
// link; a video stays while an open pull request refers to it, or while that cannot be told.

#include "hygiene/run_debris.h"
#include "hygiene_fixture.h"
#include "platform/crypto.h"

#include <gmock/gmock.h>

using namespace ostley;
using namespace ostley::hygiene;
namespace fs = std::filesystem;

namespace {

class Debris : public HygieneFixture {
protected:
    fs::path nestrel() { return repo.path() / ".nestrel"; }

    // Sets the age of everything below a folder and of the folder itself, which the iterator does
    // not yield. A plain file is aged alone, because iterating over it would throw.
    static void age_tree(fs::path const& top, double days)
    {
        if (fs::is_directory(top))
            for (auto const& entry : fs::recursive_directory_iterator(top))
                age(entry.path().string(), days);
        age(top.string(), days);
    }

    // A stand-in `gh` first on the search path that prints `answer` and exits with `code`.
    void stand_in_gh(std::string const& answer, int code = 0)
    {
        // The answer sits in a file of its own, so its quotes need no escaping in the shell
        // script.
        write(m_bin.path() / "answer.json", answer);
        write(m_bin.path() / "gh",
            fmt::format("#!/bin/sh\necho ran >> '{}/ran'\ncat '{}/answer.json'\nexit {}\n", m_bin.path().string(),
                m_bin.path().string(), code));
        // The search path only finds the script if it is executable.
        fs::permissions(m_bin.path() / "gh", fs::perms::owner_all);
        // The old search path stays behind the new folder, as the script still needs cat. It is
        // read before emplace drops an earlier override, so a second call merely lists the folder
        // twice.
        m_path.emplace("PATH", m_bin.path().string() + ":" + std::getenv("PATH"));
    }
    bool gh_ran() { return fs::exists(m_bin.path() / "ran"); }

    static std::vector<std::string> paths(std::vector<CleanupItem> const& items)
    {
        std::vector<std::string> out;
        for (auto const& item : items)
            out.push_back(item.path);
        return out;
    }

    TempFolder m_bin;
    // Declared after the folder, so it is destroyed first and the search path is restored before
    // the folder goes.
    std::optional<ScopedEnv> m_path;
};

}

TEST_F(Debris, FramesOfStoppedFlowsAndProofsOlderThanAnHour)
{
    write(nestrel() / "flows/done/demo/frames/f1.png", "x");
    write(nestrel() / "flows/done/state.json", R"({"status":"finished"})");
    // A flow without a state file counts as not running, so its frames are offered.
    write(nestrel() / "flows/nostate/demo/frames/f1.png", "x");
    write(nestrel() / "flows/running/demo/frames/f1.png", "x");
    write(nestrel() / "flows/running/state.json", R"({"status":"running"})");
    write(nestrel() / "flows/fresh/demo/frames/f1.png", "x");
    write(nestrel() / "proof/p1/frames/f1.png", "x");
    age_tree(nestrel() / "flows", 1);
    age_tree(nestrel() / "proof", 1);
    // 59 minutes as a fraction of the 1440 in a day, just under the one-hour limit. It has to
    // follow the ageing of the whole flows tree, which would otherwise set these frames back to a
    // full day.
    age_tree(nestrel() / "flows/fresh/demo/frames", 59.0 / 1440);

    auto items = frames_candidates(repo.path(), now());
    EXPECT_THAT(paths(items),
        ::testing::UnorderedElementsAre((nestrel() / "flows/done/demo/frames").string(),
            (nestrel() / "flows/nostate/demo/frames").string(), (nestrel() / "proof/p1/frames").string()));
    for (auto const& item : items) {
        EXPECT_EQ(item.reason, "recording frames left behind (not encoded), flow not running, older than 1 h");
        EXPECT_EQ(item.bytes, 1u);
    }
}

TEST_F(Debris, ALinkedFlowFolderOffersNothing)
{
    TempFolder outside;
    write(outside.path() / "demo/frames/f1.png", "x");
    write(outside.path() / "demo/run.mp4", "video");
    // Old enough for both frames and videos, so nothing but the link keeps them from being
    // offered.
    age_tree(outside.path(), 40);
    fs::create_directories(nestrel() / "flows");
    fs::create_directory_symlink(outside.path(), nestrel() / "flows/linked");
    stand_in_gh("[]");
    EXPECT_TRUE(frames_candidates(repo.path(), now()).empty());
    auto videos = proof_video_candidates(repo.path(), now(), open_pr_refs);
    EXPECT_TRUE(videos.items.empty());
    // The linked video is not listed as kept either: the link is passed over before its content is
    // looked at, and so gh is never asked.
    EXPECT_TRUE(videos.kept.empty());
    EXPECT_FALSE(gh_ran());
}

TEST_F(Debris, OldVideosGoUnlessAnOpenPullRequestRefersToThem)
{
    write(nestrel() / "flows/login-fix/demo/run.mp4", "video one");
    write(nestrel() / "flows/other/demo/run.mp4", "video two");
    // Ends up neither offered nor kept, since the ending is matched in lower case only.
    write(nestrel() / "flows/other/demo/RUN.MP4", "capitals");
    write(nestrel() / "proof/p9/shots/final.mp4", "by digest");
    write(nestrel() / "proof/p8/young.mp4", "young");
    for (auto const& entry : fs::recursive_directory_iterator(nestrel()))
        age(entry.path().string(), 31);
    // Set after the loop that made everything 31 days old. With 29 days this video is below the
    // limit and appears in neither list.
    age((nestrel() / "proof/p8/young.mp4").string(), 29);

    stand_in_gh(
        fmt::format(R"([{{"headRefName":"nestrel/login-fix-2","body":null}},{{"headRefName":7,"body":"see {}"}}])",
            platform::sha256_hex("by digest")));
    auto found = proof_video_candidates(repo.path(), now(), open_pr_refs);
    EXPECT_THAT(paths(found.items), ::testing::ElementsAre((nestrel() / "flows/other/demo/run.mp4").string()));
    std::vector<std::pair<std::string, std::string>> kept;
    for (auto const& k : found.kept)
        kept.emplace_back(k.path, k.reason);
    EXPECT_THAT(kept,
        ::testing::UnorderedElementsAre(std::pair { (nestrel() / "flows/login-fix/demo/run.mp4").string(),
                                            std::string("referenced by an open PR") },
            std::pair { (nestrel() / "proof/p9/shots/final.mp4").string(), std::string("referenced by an open PR") }));
}

TEST_F(Debris, UnknownPullRequestsKeepEveryVideoAndNoOldVideoAsksNothing)
{
    write(nestrel() / "flows/f/demo/run.mp4", "video");
    stand_in_gh("[]");
    EXPECT_TRUE(proof_video_candidates(repo.path(), now(), open_pr_refs).kept.empty());
    // The video is new, so there was no candidate to ask about and gh was spared.
    EXPECT_FALSE(gh_ran());

    age((nestrel() / "flows/f/demo/run.mp4").string(), 31);
    // Three ways of not knowing: gh fails, text follows a valid array, and the answer is an object
    // where an array is needed. None may be read as "no open pull requests", which would offer the
    // video for removal.
    for (auto const& [answer, code] :
        std::vector<std::pair<std::string, int>> { { "not signed in", 1 }, { "[] trailing", 0 }, { "{}", 0 } }) {
        stand_in_gh(answer, code);
        auto found = proof_video_candidates(repo.path(), now(), open_pr_refs);
        EXPECT_TRUE(found.items.empty()) << answer;
        ASSERT_EQ(found.kept.size(), 1u) << answer;
        EXPECT_EQ(found.kept[0].reason, "open PRs unknown: every video kept");
    }
}

TEST_F(Debris, ScratchEntriesOfEndedSessions)
{
    auto tmp = nestrel() / "tmp";
    // As old as the rest after the ageing below, yet never offered.
    write(tmp / ".gitignore", "*");
    write(tmp / "old/notes.txt", "old");
    write(tmp / "young.txt", "young");
    // Neither this lock nor the next names a process or a host, so they hold nothing back and are
    // offered as leftovers themselves.
    write(tmp / ".vemra-session-a.lock", "{}");
    write(tmp / ".vemra-session-b.lock", "not json");
    age_tree(tmp, 2);
    age((tmp / "young.txt").string(), 0.5);

    auto found = scratch_candidates(repo.path(), now());
    EXPECT_TRUE(found.kept.empty());
    EXPECT_THAT(paths(found.items),
        ::testing::UnorderedElementsAre((tmp / ".vemra-session-a.lock").string(),
            (tmp / ".vemra-session-b.lock").string(), (tmp / "old").string()));

    // A whole-number pid or a named host is each enough for a live session. One such lock holds
    // back the entire folder, the old notes included, and gives a single kept entry.
    for (auto const* live : { R"({"pid":4242})", R"({"host":"box"})" }) {
        write(tmp / ".vemra-session-c.lock", live);
        auto held = scratch_candidates(repo.path(), now());
        EXPECT_TRUE(held.items.empty()) << live;
        ASSERT_EQ(held.kept.size(), 1u);
        EXPECT_EQ(held.kept[0].reason, "a live session lock is held on this scratch dir");
    }
    // A pid with a fraction does not count as one, so this lock no longer marks a live session.
    write(tmp / ".vemra-session-c.lock", R"({"pid":4242.5,"host":""})");
    // The three entries from before and this lock, which is offered although it was only just
    // written.
    EXPECT_EQ(scratch_candidates(repo.path(), now()).items.size(), 4u);
}

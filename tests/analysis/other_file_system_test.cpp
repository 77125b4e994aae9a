// The project walks stay on the project's file system: a file system mounted inside the project (a
// tmpfs, in a mount namespace of the test's own) is never entered, while the same files in a plain
// folder beside it are found.

#include "analysis/analyze.h"
#include "analysis/artifact_list.h"
#include "analysis/docs_index.h"
#include "analysis/manifest_scan.h"
#include "analysis/project_tree.h"
#include "analysis/source_walk.h"
#include "analysis/task_images.h"
#include "analysis/workspace_map.h"
#include "json/reader.h"

#include "analysis/tree_fixture.h"
#include "support/temp_folder.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace ostley;
using namespace ostley::analysis;
namespace fs = std::filesystem;

namespace {

// What a walk finds in a project: the walk's own relative paths, or its counts.
using Seen = std::function<std::string(fs::path const& project)>;

// The paths, made relative to `base` when it is given, sorted and joined with spaces.
std::string listed(std::vector<std::string> const& paths, fs::path const& base = {})
{
    std::vector<std::string> relative;
    for (auto const& path : paths)
        relative.push_back(base.empty() ? path : fs::path(path).lexically_relative(base).string());
    std::ranges::sort(relative);
    return fmt::format("{}", fmt::join(relative, " "));
}

template<typename Records>
std::string listed_records(Records const& records, fs::path const& base = {})
{
    std::vector<std::string> paths;
    for (auto const& record : records)
        paths.push_back(record.path);
    return listed(paths, base);
}

FsGuard guard_of(fs::path const& project)
{
    auto guard = read_nestrelignore(project.string());
    EXPECT_TRUE(guard) << guard.error().message;
    return std::move(*guard);
}

// The current thread's own mount namespace, in which mounts go with the test process. As root the
// namespace is made directly; otherwise inside a user namespace of one's own, where the kernel allows it.
std::optional<std::string> enter_private_mounts()
{
    if (::unshare(CLONE_NEWNS) != 0) {
        if (errno != EPERM)
            return fmt::format("unshare(CLONE_NEWNS): {}", std::strerror(errno));
        uid_t uid = ::geteuid();
        gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return fmt::format("unshare(CLONE_NEWUSER | CLONE_NEWNS): {}", std::strerror(errno));
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << fmt::format("{} {} 1", uid, uid);
        std::ofstream("/proc/self/gid_map") << fmt::format("{} {} 1", gid, gid);
    }
    // Nothing mounted here reaches the namespace the test was started in.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return fmt::format("making the mounts private: {}", std::strerror(errno));
    return std::nullopt;
}

class MountedInsideTheProject : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (auto refused = enter_private_mounts())
            GTEST_SKIP() << "this machine gives the test no mount namespace: " << *refused;
        fs::create_directories(mounted());
        if (::mount("tmpfs", mounted().c_str(), "tmpfs", 0, "size=4m") != 0)
            GTEST_SKIP() << "this machine lets the test mount no tmpfs: " << std::strerror(errno);
        m_mounted = true;
        for (auto const* folder : { "plain", "mounted" })
            plant(project.path() / folder);
    }

    void TearDown() override
    {
        if (m_mounted)
            ::umount2(mounted().c_str(), MNT_DETACH);
    }

    fs::path mounted() const { return project.path() / "mounted"; }

    // One file for each walk to find.
    static void plant(fs::path const& folder)
    {
        fixture::write_file(folder, "app.py", "print(1)\n");
        fixture::write_file(folder, "README.md", "# Notes\n\nWhat this folder is.\n");
        fixture::write_file(folder, "package.json", R"({"name":"inner","dependencies":{"react":"18"}})");
        fixture::write_file(folder, "repo/.git", "gitdir: elsewhere\n");
        fixture::write_file(folder, "shot.png", "not really a picture");
        fixture::write_file(folder, "report.html", "<p>report</p>");
    }

    TempFolder project;

private:
    bool m_mounted { false };
};

}

TEST_F(MountedInsideTheProject, NoWalkEntersIt)
{
    ASSERT_NE(fs::status(mounted()).type(), fs::file_type::not_found);
    struct Case {
        char const* walk;
        Seen seen;
        char const* expected;
    };
    Case const cases[] = {
        { "source files", [](fs::path const& p) { return listed_records(walk_source_files(guard_of(p)).files); }, "plain/app.py" },
        { "documents", [](fs::path const& p) { return listed_records(collect_docs_snapshot(p.string(), {}).documents); },
            "plain/README.md" },
        { "manifests", [](fs::path const& p) { return listed_records(scan_workspace_manifests(guard_of(p))); }, "plain/package.json" },
        { "file tally",
            [](fs::path const& p) {
                auto counts = tally_repo_files(p.string());
                return fmt::format("{} files, {} lines", counts.files, counts.lines);
            },
            "5 files, 1 lines" }, // the nested repository and the lines of a file without a language not counted
        { "analysis",
            [](fs::path const& p) {
                auto record = json::parse(analyze_project_dir(p.string()).value()).value();
                return fmt::format("{} source files", json::write_compact(*record.find("source_files")));
            },
            "1 source files" },
        { "repositories", [](fs::path const& p) { return listed(find_repositories(p.string()), p); }, "plain/repo" },
        { "task images", [](fs::path const& p) { return listed_records(collect_task_images(p.string()), p); }, "plain/shot.png" },
        { "task artifacts", [](fs::path const& p) { return listed_records(list_task_artifact_files(p.string(), {}, {}), p); },
            "plain/README.md plain/app.py plain/package.json plain/report.html plain/shot.png" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.seen(project.path()), c.expected) << c.walk;
}

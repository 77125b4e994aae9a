// Desktop previews: off on this platform as the commands say, detection and the gallery working.

#include "preview/desktop_apps.h"
#include "preview/desktop_detect.h"
#include "preview/desktop_gallery.h"
#include "preview_fixture.h"
#include "shell/projects_store.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::preview;
namespace fs = std::filesystem;

namespace {

class Desktop : public PreviewFixture { };

}

// Each command goes through the dispatcher as text, and call() puts "error: " in front of a
// rejection, so one string comparison checks both whether the command succeeded and what it said.
TEST_F(Desktop, PreviewIsOffOnThisPlatform)
{
    EXPECT_EQ(call("desktop_supported"), "false");
    EXPECT_EQ(call("list_desktop_apps"), "[]");
    EXPECT_EQ(call("attach_desktop_app", R"({"owner":"Notes"})"), "error: Notes is not running with a visible window");
    EXPECT_EQ(call("detach_desktop_app", R"({"owner":"Notes"})"), "null");
    // The arguments are nothing, a null pid, a pid alone, an owner alone and both together. All
    // five get the same refusal, so a null pid counts as no pid, and naming an app by either means
    // is not enough to have it captured.
    for (auto const* args : { R"({})", R"({"pid":null})", R"({"pid":4242})", R"({"owner":"Notes"})", R"({"pid":1,"owner":"Notes"})" })
        EXPECT_EQ(call("capture_desktop_window", args),
            "error: that app isn't one Ostley launched or you attached — launch or attach it first")
            << args;
    // A negative pid fails while the arguments are being read, before the rule about launched or
    // attached apps is reached, so the message names the argument instead. Only its beginning is
    // compared.
    EXPECT_TRUE(call("capture_desktop_window", R"({"pid":-1})").starts_with("error: invalid args `pid` for command `capture_desktop_window`"))
        << call("capture_desktop_window", R"({"pid":-1})");
    // Stopping a key that was never launched is not an error: the answer is the empty JSON string,
    // which is two quote characters.
    EXPECT_EQ(call("stop_desktop_app", R"({"key":"never"})"), "\"\"");
    // An empty argv and a null cwd are both accepted as arguments, so this request gets as far as
    // the platform refusal.
    EXPECT_EQ(call("launch_desktop_app", R"({"req":{"key":"k","workspace":"/w","argv":[],"cwd":null}})"),
        "error: desktop preview is macOS-only for now");
    // The request may also be an array, read by position as key, workspace, argv and cwd. Leaving
    // out the workspace in the object form below is rejected as a bad argument before the platform
    // is considered.
    EXPECT_EQ(call("launch_desktop_app", R"({"req":["k","/w",["a"],"/w"]})"), "error: desktop preview is macOS-only for now");
    EXPECT_TRUE(call("launch_desktop_app", R"({"req":{"key":"k","argv":[],"cwd":null}})").starts_with("error: invalid args `req`"));
}

TEST(DesktopRules, VisibleOwnersAndIdentities)
{
    // Tiny is dropped for its 49.5 although its other side is 400, so one short side is enough.
    // Menu is large on both sides and differs from the kept windows by its 25 where they have 0.
    // Notes is listed twice and before Note, yet the result names each owner once and in sorted
    // order.
    std::vector<WindowRecord> windows {
        { "Notes", 0, 50.0, 50.0 },
        { "Tiny", 0, 49.5, 400.0 },
        { "Menu", 25, 400.0, 400.0 },
        { "Note", 0, 300, 200 },
        { "Notes", 0, 800, 600 },
    };
    EXPECT_EQ(visible_window_owners(windows), (std::vector<std::string> { "Note", "Notes" }));

    // The start time takes the 24 characters after the leading blanks, and the command is what
    // remains once the blanks and the newline around it are trimmed. A line with a start time but
    // no command, or one too short to hold a start time, gives no identity.
    auto identity = parse_process_identity("  Mon Dec 16 09:22:01 2026  node\n", 7);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->start, "Mon Dec 16 09:22:01 2026");
    EXPECT_EQ(identity->comm, "node");
    EXPECT_FALSE(parse_process_identity("Mon Dec 16 09:22:01 2026   \n", 7));
    EXPECT_FALSE(parse_process_identity("short\n", 7));

    // A launched app that quit is dropped by the next capture request, whatever it names.
    DesktopApps apps;
    platform::SpawnSpec spec { .program = "/bin/true", .stdout_mode = platform::Stdio::Null, .stderr_mode = platform::Stdio::Null };
    auto child = platform::spawn(spec);
    ASSERT_TRUE(child);
    // The pid is copied now because the child is moved into the launched entry below, after which
    // this handle must not be asked for it.
    int pid = child->pid();
    // The entry is dropped only if its process has already ended, so the test waits for the exit
    // before it records the app. Otherwise the capture below could still find it running.
    while (!*child->peek_exit())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    apps.launched.emplace("k", DesktopAppEntry { std::move(*child), "True" });
    EXPECT_FALSE(capture_desktop_window_body(apps, std::uint32_t(pid), std::nullopt));
    EXPECT_TRUE(apps.launched.empty());

    // The capture guard: a process that changed during the capture discards the image.
    TempFolder temp;
    fs::path image = temp.path() / "window-1.png";
    std::ofstream(image) << "png";
    int checks = 0;
    // The check answers true on its first call and false on its second. The first lets the capture
    // run and the second, made after it, reports the change, so the result is an error and the
    // image file the capture named is deleted.
    auto changed = check_capture_process([&] { return ++checks == 1; },
        [&]() -> Result<DesktopWindowCapture> { return DesktopWindowCapture { 1, "A", "t", image.string(), "" }; });
    EXPECT_EQ(changed.error().message, process_changed_text);
    EXPECT_FALSE(fs::exists(image));
    int captures = 0;
    // With a check that fails from the start, the capture function must not be called at all,
    // which the counter staying at 0 shows.
    auto never = check_capture_process([] { return false; }, [&]() -> Result<DesktopWindowCapture> { ++captures; return DesktopWindowCapture {}; });
    EXPECT_FALSE(never);
    EXPECT_EQ(captures, 0);
}

TEST(DesktopDetect, KindsInTheWorkspaceOrOneLevelDown)
{
    TempFolder temp;
    auto const& root = temp.path();
    auto write = [](fs::path const& path, std::string_view text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    };
    auto detect = [&](std::string const& name) { return desktop_detect_body((root / name).string()); };

    // The src-tauri folder is empty, so its presence alone is enough, and it wins over the
    // electron dependency beside it.
    fs::create_directories(root / "both/src-tauri");
    write(root / "both/package.json", R"({"devDependencies":{"electron":"30"}})");
    EXPECT_EQ(detect("both"), "tauri");
    // Without a src-tauri folder or a tauri.conf.json, the Tauri API package among the
    // dependencies does not outweigh electron.
    write(root / "mixed/package.json", R"({"dependencies":{"electron":"30","@tauri-apps/api":"2"}})");
    EXPECT_EQ(detect("mixed"), "electron");
    // The dependency must be electron itself: a longer name that begins with it, such as
    // electron-builder, does not count.
    write(root / "builder/package.json", R"({"devDependencies":{"electron-builder":"24"}})");
    EXPECT_EQ(detect("builder"), std::nullopt);
    write(root / "wpf/App.csproj", "<UseWPF>true</UseWPF>");
    EXPECT_EQ(detect("wpf"), "native");
    // The bytes 0xFF and 0xFE cannot occur in UTF-8 text. A project file that begins with them
    // gives no kind, and detection carries on without an error.
    write(root / "badcsproj/App.csproj", "\xff\xfe<UseWPF>");
    EXPECT_EQ(detect("badcsproj"), std::nullopt);
    write(root / "swift/Package.swift", "");
    EXPECT_EQ(detect("swift"), "native");
    write(root / "nested/app/tauri.conf.json", "{}");
    EXPECT_EQ(detect("nested"), "tauri");
    // None of these may be found. The file under .cache is only one level down, the depth at which
    // nested/app was accepted, so depth does not explain its being skipped as it does for a/b.
    write(root / "hidden/node_modules/x/tauri.conf.json", "{}");
    write(root / "hidden/.cache/tauri.conf.json", "{}");
    write(root / "hidden/a/b/tauri.conf.json", "{}");
    EXPECT_EQ(detect("hidden"), std::nullopt);
    EXPECT_EQ(detect("missing"), std::nullopt);
}

TEST(DesktopGallery, SlugsAndWorkspaces)
{
    // Letters are lowered, other characters become dashes, and a dash left at the end is dropped.
    EXPECT_EQ(capture_slug("My App 2!"), "my-app-2");
    // Nothing in this name survives, since the accented letters are not ASCII, so the fixed word
    // app stands in and the file name is never left without a slug.
    EXPECT_EQ(capture_slug("!!! \xc3\xa9\xc3\xa9"), "app");
    // After 39 letters the dash would be the 40th character and b the 41st. The slug ends at the
    // last letter, so shortening a long name leaves no dash at its end.
    EXPECT_EQ(capture_slug(std::string(39, 'a') + " b"), std::string(39, 'a'));

    TempFolder temp;
    fs::path project = temp.path() / "project";
    fs::create_directories(project / ".nestrel/worktrees/t1/deeper");
    fs::create_directories(project / "sub");
    // The second root does not exist on disk. It must neither match nor stop the lookup of the
    // first.
    std::vector<std::string> roots { project.string(), (temp.path() / "gone").string() };
    EXPECT_EQ(workspace_in_roots(roots, project.string()), project.string());
    EXPECT_EQ(workspace_in_roots(roots, (project / ".nestrel/worktrees/t1").string()), (project / ".nestrel/worktrees/t1").string());
    // A workspace is a root itself or a folder directly inside its .nestrel/worktrees. A folder
    // deeper in a worktree, an ordinary subfolder of the project and an unrelated system folder
    // are each refused, with the path in the message.
    for (auto const& refused : { project / ".nestrel/worktrees/t1/deeper", project / "sub", fs::path("/usr/lib") })
        EXPECT_EQ(workspace_in_roots(roots, refused.string()).error().message,
            "not a Ostley workspace: " + refused.string() + " — open it as a project first");
    // HOME is changed only now because the lookups above accept this very folder. Once it is the
    // home folder it is refused, although it is still listed among the roots.
    ScopedEnv home("HOME", project.string());
    EXPECT_FALSE(workspace_in_roots(roots, project.string()));
    EXPECT_EQ(system_folder_guard(project.string()).error().message, "not a task workspace: " + project.string());
}

TEST_F(Desktop, SavingACaptureIntoTheGallery)
{
    // The project sits below HOME and not at it, because the home folder itself is refused as a
    // workspace.
    fs::path project = home.path() / "work/project";
    fs::create_directories(project);
    ASSERT_TRUE(shell::write_project(shell::Project { .id = "p1", .name = "project", .local_path = project.string() }));
    // The folder is asked of the shell's own state, so it is the same one the save command checks
    // captures against.
    auto apps = shell.state().get<DesktopApps>();
    auto folder = desktop_capture_folder(*apps);
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_EQ(fs::status(*folder).permissions() & fs::perms::all, fs::perms::owner_all);
    fs::path capture = fs::path(*folder) / "window-12.png";
    // The bytes are not a real image: saving goes by where the file is and what it is called, and
    // does not decode it.
    write_file(capture, "\x89PNG fake");

    auto save = [&](fs::path const& cwd, fs::path const& path, std::string_view app = "My App 2!") {
        return call("save_desktop_capture",
            fmt::format(R"({{"cwd":{},"path":{},"app":{}}})", quoted(cwd.string()), quoted(path.string()), quoted(app)));
    };
    // Saving the same capture twice must give two files with different names. It also shows that
    // the capture is copied and not moved, since the second save still finds it.
    std::string first = save(project, capture);
    std::string second = save(project, capture);
    ASSERT_TRUE(first.starts_with("\"" + (project / "_screenshots/desktop-my-app-2-").string())) << first;
    EXPECT_NE(first, second);
    EXPECT_EQ(std::distance(fs::directory_iterator(project / "_screenshots"), fs::directory_iterator()), 2);

    std::string not_capture = "error: not a Ostley desktop capture — refresh the preview and try again";
    // The names have no digits, a letter after the digits, and an upper-case extension. Each file
    // is really written first, so the refusal is for the name and not for an absent file. The two
    // saves after the loop use a valid name in the wrong folder.
    for (auto const* name : { "window-.png", "window-12a.png", "window-12.PNG" }) {
        write_file(fs::path(*folder) / name, "x");
        EXPECT_EQ(save(project, fs::path(*folder) / name), not_capture) << name;
    }
    write_file(fs::path(*folder) / "sub/window-3.png", "x");
    EXPECT_EQ(save(project, fs::path(*folder) / "sub/window-3.png"), not_capture);
    write_file(home.path() / "elsewhere/window-4.png", "x");
    EXPECT_EQ(save(project, home.path() / "elsewhere/window-4.png"), not_capture);
    fs::create_symlink(capture, home.path() / "window-5.png");
    EXPECT_TRUE(save(project, home.path() / "window-5.png").starts_with("\"")) << "a link is judged by the file it resolves to";

    // The parent of a registered project is not a workspace, even though the capture itself is
    // valid.
    EXPECT_EQ(save(home.path() / "work", capture), "error: not a Ostley workspace: " + (home.path() / "work").string() + " — open it as a project first");
    EXPECT_TRUE(call("save_desktop_capture", fmt::format(R"({{"cwd":{},"path":{}}})", quoted(project.string()), quoted(capture.string())))
                    .starts_with("error: invalid args `app`"));

    // A gallery that is a link to another folder is refused.
    fs::path other = home.path() / "work/other";
    fs::create_directories(other / "elsewhere");
    ASSERT_TRUE(shell::write_project(shell::Project { .id = "p2", .name = "other", .local_path = other.string() }));
    // The link's target lies inside the same workspace, so it is the link that is refused and not
    // the place it leads to.
    fs::create_directory_symlink(other / "elsewhere", other / "_screenshots");
    EXPECT_EQ(save(other, capture), "error: the gallery folder points outside the workspace");
    EXPECT_TRUE(fs::is_empty(other / "elsewhere"));
}

TEST(DesktopGallery, AFailedCopyLeavesNothingBehind)
{
    TempFolder temp;
    fs::create_directories(temp.path() / "gallery");
    // A folder used as the source makes the copy fail, and the gallery must then hold no empty or
    // partial file under the new name.
    fs::create_directories(temp.path() / "a-folder");
    auto failed = save_gallery_file((temp.path() / "gallery").string(), "x.png", (temp.path() / "a-folder").string());
    EXPECT_FALSE(failed);
    EXPECT_TRUE(fs::is_empty(temp.path() / "gallery"));
    std::ofstream(temp.path() / "gallery/taken.png") << "old";
    auto taken = save_gallery_file((temp.path() / "gallery").string(), "taken.png", (temp.path() / "gallery/taken.png").string());
    EXPECT_EQ(taken.error().message, (temp.path() / "gallery/taken.png").string() + " already exists — not overwriting it");
    // The name must be a plain file name. Two dots would step out of the gallery folder, so they
    // are refused by name.
    EXPECT_EQ(save_gallery_file((temp.path() / "gallery").string(), "..", "x").error().message, "bad capture file name: ..");
}

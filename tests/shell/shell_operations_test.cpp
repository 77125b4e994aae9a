// The shell's own operations, driven through the command table exactly as a window's page calls them.

#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "support/http_stub.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

using namespace ostley;
using commands::run_now;
using platform::FileDialogMode;
using platform::Theme;

namespace {

// Collects what the shell emits as one line per event, such as `* ping null`, so a test can
// compare whole sequences.
struct Events {
    std::mutex mutex;
    std::vector<std::string> seen;

    // The returned function holds `this`, so the Events object must outlive the shell it is given
    // to; tests declare it first.
    AppShell::EventSink sink()
    {
        return [this](std::string_view label, std::string_view event, std::string_view payload) {
            std::lock_guard lock(mutex);
            seen.push_back(fmt::format("{} {} {}", label, event, payload));
        };
    }
};

}

TEST(ShellOperations, AppInfoNamesTheApplication)
{
    AppShell shell;
    // The version comes from the build's macro, so a release does not break this comparison.
    EXPECT_EQ(run_now(shell, "shell_app_info", "{}"),
        fmt::format("{{\"name\":\"Vemra Ostley\",\"version\":\"{}\",\"identifier\":\"ai.nestrel.ostley\"}}", OSTLEY_VERSION));
}

TEST(ShellOperations, OnlyTheMainAndTaskWindowsMayUseThem)
{
    AppShell shell;
    for (auto label : { "main", "task-abc" })
        EXPECT_TRUE(run_now(shell, "shell_window_list", "{}", label)) << label;
    // "taskabc" lacks the hyphen of the task prefix, and an empty label is refused like a foreign
    // one.
    for (auto label : { "preview", "taskabc", "" }) {
        EXPECT_EQ(run_now(shell, "shell_window_list", "{}", label).error(),
            fmt::format("The window {} may not use shell_window_list.", label));
    }
    // The refusal comes before any argument is looked at.
    EXPECT_EQ(run_now(shell, "shell_emit_event", "{}", "preview").error(), "The window preview may not use shell_emit_event.");
}

TEST(ShellOperations, EmittedEventsCarryThePayloadAsThePageWroteIt)
{
    Events events;
    AppShell shell(events.sink());
    EXPECT_EQ(run_now(shell, "shell_emit_event", R"({"event":"ping","payload":{"z":1,"a":[1.50,"\u00e9 \"q\""]}})"), "null");
    // An absent payload goes out as null.
    EXPECT_EQ(run_now(shell, "shell_emit_event", R"({"event":"ping"})"), "null");
    EXPECT_EQ(events.seen, (std::vector<std::string> { R"(* ping {"z":1,"a":[1.50,"\u00e9 \"q\""]})", "* ping null" }));

    // Missing, empty, numeric and null names are refused alike.
    for (auto args : { R"({})", R"({"event":""})", R"({"event":5,"payload":1})", R"({"event":null})" })
        EXPECT_EQ(run_now(shell, "shell_emit_event", args).error(), "An event needs a name.") << args;
    // Still the two events from above: a refused call sends nothing to the sink.
    EXPECT_EQ(events.seen.size(), 2u);
}

TEST(ShellOperations, WindowsAreListedAndTheCallingOneCloses)
{
    AppShell shell;
    // Created out of order on purpose, since the list is expected in sorted order.
    for (auto label : { "task-b", "main", "task-a" })
        ASSERT_TRUE(shell.create_window({ .label = label }));
    EXPECT_EQ(run_now(shell, "shell_window_list", "{}"), R"(["main","task-a","task-b"])");
    // The last argument is the label of the calling window. The command takes its target from
    // there, not from its JSON arguments.
    EXPECT_EQ(run_now(shell, "shell_window_close", "{}", "task-a"), "null");
    EXPECT_EQ(shell.window_labels(), (std::vector<std::string> { "main", "task-b" }));
    // A window that has gone already answers the same.
    EXPECT_EQ(run_now(shell, "shell_window_close", "{}", "task-a"), "null");
}

TEST(ShellOperations, ThemeWords)
{
    AppShell shell;
    // The words are matched by exact case, so "Dark" is unknown. Unknown, null and missing all
    // succeed and select the system theme.
    for (auto args : { R"({"theme":"dark"})", R"({"theme":"light"})", R"({"theme":null})", R"({"theme":"Dark"})", R"({})" })
        EXPECT_EQ(run_now(shell, "shell_window_set_theme", args), "null") << args;
    EXPECT_EQ(shell.themes_set(), (std::vector<Theme> { Theme::Dark, Theme::Light, Theme::System, Theme::System, Theme::System }));
}

TEST(ShellOperations, DialogAnswers)
{
    AppShell shell;
    // No answer has been set up yet, which stands for a dialog closed without a choice and gives
    // null.
    EXPECT_EQ(run_now(shell, "shell_dialog_open", R"({"title":"Pick"})"), "null");
    shell.answer_dialogs_with({ "/a/one" });
    // Without `multiple` the page gets a bare string, with it an array, as the next call shows.
    EXPECT_EQ(run_now(shell, "shell_dialog_open", R"({"title":"Pick"})"), R"("/a/one")");
    shell.answer_dialogs_with({ "/a/one", "/a/two" });
    EXPECT_EQ(run_now(shell, "shell_dialog_open", R"({"multiple":true})"), R"(["/a/one","/a/two"])");
    // The answer's shape follows the page's `multiple`, also for a folder.
    shell.answer_dialogs_with({ "/a" });
    EXPECT_EQ(run_now(shell, "shell_dialog_open", R"({"directory":true,"multiple":true})"), R"(["/a"])");
    shell.answer_dialogs_with({ "/a/notes.md" });
    // A save dialog names one file, so `multiple` has no effect on its answer.
    EXPECT_EQ(run_now(shell, "shell_dialog_save", R"({"multiple":true})"), R"("/a/notes.md")");
}

TEST(ShellOperations, DialogOptionsFromThePagesArguments)
{
    // Has to be a folder that exists, because a folder dialog takes its start from the default
    // path just when that names one.
    auto folder = std::filesystem::temp_directory_path().string();
    struct Case {
        std::string command;
        std::string args;
        FileDialogMode mode;
        std::string start_folder;
        std::string default_name;
    };
    // `multiple` counts as set for a real true, not for the string "yes", and `directory` wins
    // over it. A save dialog ignores `directory` and splits its default path without looking at
    // the disk: /no/such/notes.md gives folder /no/such and name notes.md, while a bare notes.md
    // gives no folder.
    std::vector<Case> const cases {
        { "shell_dialog_open", R"({})", FileDialogMode::OpenFile, "", "" },
        { "shell_dialog_open", R"({"multiple":true})", FileDialogMode::OpenFiles, "", "" },
        { "shell_dialog_open", R"({"multiple":"yes"})", FileDialogMode::OpenFile, "", "" },
        { "shell_dialog_open", R"({"directory":true,"multiple":true,"defaultPath":")" + folder + R"("})",
            FileDialogMode::OpenFolder, folder, "" },
        // A folder dialog whose default path names no folder starts nowhere in particular.
        { "shell_dialog_open", R"({"directory":true,"defaultPath":"/no/such/place"})", FileDialogMode::OpenFolder, "", "" },
        { "shell_dialog_save", R"({"defaultPath":"/no/such/notes.md"})", FileDialogMode::Save, "/no/such", "notes.md" },
        { "shell_dialog_save", R"({"defaultPath":"notes.md"})", FileDialogMode::Save, "", "notes.md" },
        { "shell_dialog_save", R"({"defaultPath":null,"directory":true})", FileDialogMode::Save, "", "" },
    };
    for (auto const& c : cases) {
        // A new shell for each case, so its record of shown dialogs holds this one alone.
        AppShell shell;
        ASSERT_TRUE(run_now(shell, c.command, c.args, "task-x")) << c.args;
        auto shown = shell.dialogs_shown();
        ASSERT_EQ(shown.size(), 1u) << c.args;
        EXPECT_EQ(shown[0].mode, c.mode) << c.args;
        EXPECT_EQ(shown[0].start_folder, c.start_folder) << c.args;
        EXPECT_EQ(shown[0].default_name, c.default_name) << c.args;
        // The dialog belongs to the window whose page asked for it.
        EXPECT_EQ(shown[0].parent_label, "task-x");
    }

    AppShell shell;
    // Of the four filters two survive. The number 3 is dropped from the first one's extensions,
    // "None" goes because it has no extensions, the nameless one stays with an empty name, and 7
    // is no object.
    ASSERT_TRUE(run_now(shell, "shell_dialog_save",
        R"({"title":"Export","filters":[{"name":"Markdown","extensions":["md",3,"markdown"]},{"name":"None","extensions":[]},{"extensions":["txt"]},7]})"));
    auto shown = shell.dialogs_shown().at(0);
    EXPECT_EQ(shown.title, "Export");
    ASSERT_EQ(shown.filters.size(), 2u);
    EXPECT_EQ(shown.filters[0].name, "Markdown");
    EXPECT_EQ(shown.filters[0].extensions, (std::vector<std::string> { "md", "markdown" }));
    EXPECT_EQ(shown.filters[1].name, "");
    EXPECT_EQ(shown.filters[1].extensions, (std::vector<std::string> { "txt" }));
}

TEST(ShellOperations, OpenerRelaunchAndUpdater)
{
    AppShell shell;
    // The test shell records the address, and the check below reads it from there.
    EXPECT_EQ(run_now(shell, "shell_open_url", R"({"url":"https://example.invalid/"})"), "null");
    EXPECT_EQ(shell.opened_urls(), (std::vector<std::string> { "https://example.invalid/" }));
    // A missing and a non-string URL get the same error, and neither is passed on to the opener.
    for (auto args : { R"({})", R"({"url":5})" })
        EXPECT_EQ(run_now(shell, "shell_open_url", args).error(), "Opening a link needs its URL.") << args;

    EXPECT_EQ(run_now(shell, "shell_relaunch", "{}").error(), "restart is not available without a window");

    // The updater asks the configured service (a stand-in, through the test build's setting) with the
    // running version; the tests' program runs from a build folder, which it does not replace.
    ostley::testing::HttpStub service;
    // A plain string, not a fmt pattern, so both pairs of braces reach the updater, which puts the
    // running version in their place. The route below therefore answers at /latest?v= followed by
    // OSTLEY_VERSION.
    ScopedEnv endpoint("OSTLEY_TEST_UPDATE_ENDPOINT", service.url() + "/latest?v={{current_version}}");
    // The value UNSET makes the build count as one without a key, so the check ends with an error
    // before any route has been set up on the stub.
    ScopedEnv no_key("OSTLEY_TEST_UPDATE_PUBLIC_KEY", "UNSET");
    EXPECT_EQ(run_now(shell, "shell_update_check", "{}").error(), "This build has no minisign public key to check releases with, so it takes no updates.");
    ScopedEnv key("OSTLEY_TEST_UPDATE_PUBLIC_KEY", "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQkU3RDdEMTEzMkZDNDY4OApSV1NJUnZ3eUVYMTl2b0dJNjdUTHZtejV0MmFpV2VUSGF2UVNvVHUwaW5sVmFmZmFNOVpIb0tVbwo="); // the minisign tool's key of tests/shell/minisign
    auto target = fmt::format("/latest?v={}", OSTLEY_VERSION);
    // An offer older than the running version is no update and gives null.
    service.route("GET", target, { .body = R"({"version":"0.0.1","url":"https://x.invalid/a"})" });
    EXPECT_EQ(run_now(shell, "shell_update_check", "{}"), "null");
    // Set for the same target, this answer takes the place of the one above.
    service.route("GET", target, { .body = R"({"version":"99.0.0","url":"https://x.invalid/a","notes":"n"})" });
    // `date` is null because the service sent none. `rawJson` holds the same members as the answer
    // but in sorted order, so it is a rewritten object and not the raw text.
    EXPECT_EQ(run_now(shell, "shell_update_check", "{}"),
        fmt::format(R"({{"body":"n","currentVersion":"{}","date":null,"rawJson":{{"notes":"n","url":"https://x.invalid/a","version":"99.0.0"}},"version":"99.0.0"}})",
            OSTLEY_VERSION));
    // Checks a part of the message and prints the whole reply on failure, whether it was a value
    // or an error.
    auto install = run_now(shell, "shell_update_install", R"({"version":"99.0.0"})");
    EXPECT_TRUE(!install && install.error().find("a build folder, which the updater does not replace") != std::string::npos)
        << (install ? *install : install.error());
    EXPECT_EQ(run_now(shell, "shell_update_install", "{}").error(), "Installing an update needs the offered version.");
}

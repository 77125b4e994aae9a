/*
 * Exercises how Claude Code and Codex transcripts are found for a project folder, summarised, told
 * apart from side-chain and SDK runs, and gathered from a folder tree. Each test sets up a
 * SessionHome, writes transcripts as JSON lines under its Claude or Codex folder, and calls the
 * code under test on them. Modification times are set by hand where order or cache reuse depends
 * on them. Some results are compared with literal values. Others are compared with a second route
 * to the same answer: a call without the shared buffer, the separate summary and test calls, a
 * plain recursive walk, or the same line parsed and written afresh.
 */
#include "sessions/external_sessions.h"

#include "sessions/session_home.h"

#include "base/utf8.h"
#include "json/reader.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::sessions;

namespace {

// The role fills both the line's own type and the role inside message. Extra members land at the
// top level beside message, which is where the tests need cwd, entrypoint and isSidechain to be.
// They are taken by value so that they can be moved out.
json::Value claude_line(std::string const& role, std::string const& text, json::Object extra = {})
{
    json::Object members { { "type", role }, { "message", object({ { "role", role }, { "content", text } }) } };
    for (auto& member : extra)
        members.push_back(std::move(member));
    return object(std::move(members));
}

// The folder sits inside payload here, whereas a Claude line carries cwd at its top level.
json::Value codex_meta(std::string const& cwd) { return object({ { "type", "session_meta" }, { "payload", object({ { "cwd", cwd } }) } }); }

json::Value codex_user(std::string const& text)
{
    return object({ { "type", "response_item" }, { "payload", object({ { "type", "message" }, { "role", "user" }, { "content", text } }) } });
}

// Joins source and title and keeps the order given, so one comparison against a list checks the
// count, the order, the source and the title of every session at once.
std::vector<std::string> titles(std::vector<ExternalSessionRef> const& refs)
{
    std::vector<std::string> out;
    for (auto const& ref : refs)
        out.push_back(ref.source + ":" + ref.title);
    return out;
}

}

TEST(ClaudeFolderName, FollowsWhatClaudeCodeWrites)
{
    struct Case {
        std::string folder;
        std::vector<std::string> names;
    };
    // A single name is expected where both spellings agree: in "/home/me/my.app/" the dot becomes
    // "-" either way, and the closing slash is dropped. Where they differ, the current spelling
    // comes first. One character may give more than one dash: é gives one, but U+1F600 gives two,
    // as it takes two UTF-16 units, so "/srv/" plus that character plus "x" ends in three dashes
    // and an x.
    Case const cases[] = {
        { "/home/me/my.app/", { "-home-me-my-app" } },
        { "/home/me/app", { "-home-me-app" } },
        // Claude Code writes every character that is no ASCII letter or digit as "-"; the older
        // name, in which only "/" and "." changed, is looked at too.
        { "/home/me/my_app", { "-home-me-my-app", "-home-me-my_app" } },
        { "/home/me/My Projects/app", { "-home-me-My-Projects-app", "-home-me-My Projects-app" } },
        { "/srv/caf\u00e9", { "-srv-caf-", "-srv-caf\u00e9" } },
        { "/srv/\U0001F600x", { "-srv---x", "-srv-\U0001F600x" } },
        { "/srv/a+b@c~d", { "-srv-a-b-c-d", "-srv-a+b@c~d" } },
        { "C:\\Users\\me", { "C--Users-me", "C:\\Users\\me" } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(claude_folder_names(c.folder), c.names) << c.folder;
}

TEST(ExternalSessions, FindsAProjectsClaudeCodeSessionsWhateverItsPathHolds)
{
    SessionHome home;
    // One fixture per kind of character, in the folder Claude Code itself makes for the project.
    // ("my.app" and "my_app" share a folder: a cache of its own for each keeps their equal-sized
    // files apart.)
    for (std::string folder : { "/home/me/my.app", "/home/me/my_app", "/home/me/My Projects/app", "/srv/caf\u00e9", "/srv/a+b@c~d" }) {
        SessionCaches caches;
        // Element 0 is the current spelling, so the fixture lies where a present-day session
        // would. The prompt repeats the folder, which makes the title show which round's file was
        // read.
        SessionHome::write_lines(home.claude() / claude_folder_names(folder)[0] / "s1.jsonl", { claude_line("user", "Work on " + folder) });
        auto found = discover_external_sessions(caches, folder);
        // This has to be an ASSERT: the next line indexes the first element, which an empty result
        // does not have.
        ASSERT_EQ(found.size(), 1u) << folder;
        EXPECT_EQ(found[0].title, "Work on " + folder);
        // Clearing the folder keeps the rounds apart. It also matters after the loop:
        // "/home/me/my_app" looks in "-home-me-my-app" too, and a file left there would show up
        // beside the older layout's session.
        std::filesystem::remove_all(home.claude());
    }
    // A folder named the older way is still found.
    SessionCaches caches;
    // This path is the second name that claude_folder_names gives for "/home/me/my_app", with the
    // underscore kept.
    SessionHome::write_lines(home.claude() / "-home-me-my_app" / "old.jsonl", { claude_line("user", "Older layout") });
    EXPECT_EQ(titles(discover_external_sessions(caches, "/home/me/my_app")), (std::vector<std::string> { "claude:Older layout" }));
}

TEST(ExternalSessions, ListsOnlyMainClaudeCodeSessionsWithTheirTitles)
{
    SessionHome home;
    SessionCaches caches;
    // "-w" is the folder name that the project path "/w" turns into, so the search for "/w"
    // further down reads these files.
    auto folder = home.claude() / "-w";
    // The time is set after the write, because writing would move it to the present. The expected
    // order rests on these times.
    auto write = [&](std::string const& name, std::vector<json::Value> lines, std::int64_t ms) {
        auto path = SessionHome::write_lines(folder / (name + ".jsonl"), lines);
        SessionHome::set_modified_ms(path, ms);
    };
    // A title line beats the prompt, and the last title line beats the earlier one. Neither title
    // line counts as a message, which is why the count checked below is 1 for a file of three
    // lines.
    write("titled", { claude_line("user", "first prompt"), object({ { "type", "ai-title" }, { "aiTitle", "Early title" } }),
                        object({ { "type", "ai-title" }, { "aiTitle", "Late title" } }) }, 5000);
    // The first user line is command markup and is passed over as a title. The second has its ends
    // trimmed and each run of white space, line feed included, turned into one space: "real prompt
    // here".
    write("prompted", { claude_line("user", "<command-name>/init</command-name>"), claude_line("user", "  real   prompt\nhere ") }, 4000);
    // With no title line and no user prompt, the session is still listed, under the stock title.
    // An assistant's words are not used as a title.
    write("untitled", { claude_line("assistant", "only the agent spoke") }, 3000);
    // The mark stands on the second line here, after an ordinary prompt, and still keeps the whole
    // file out of the list.
    write("side", { claude_line("user", "hi"), claude_line("assistant", "x", { { "isSidechain", true } }) }, 2000);
    write("sdk", { claude_line("user", "hi", { { "entrypoint", "sdk-ts" } }) }, 2000);
    // This user line holds a tool result and no text, so the file has nothing that counts as
    // conversation and is not listed.
    write("tools", { object({ { "message", object({ { "role", "user" }, { "content", array({ object({ { "type", "tool_result" } }) }) } }) } }) }, 2000);
    SessionHome::write(folder / "notes.txt", "{}");
    // A title is shown to people, so a password value in the prompt must come out replaced while
    // the words around it stay.
    write("secret", { claude_line("user", "deploy with password=hunter2 now") }, 1000);

    auto found = discover_external_sessions(caches, "/w");
    // Newest first: 5000, 4000, 3000, 1000. The three files stamped 2000 and the .txt file would
    // show up as extra entries if any of them were let through.
    EXPECT_EQ(titles(found), (std::vector<std::string> { "claude:Late title", "claude:real prompt here", "claude:Claude session", "claude:deploy with password=[REDACTED] now" }));
    EXPECT_EQ(found[0].id, "titled");
    EXPECT_EQ(found[0].messages, 1u);
    EXPECT_EQ(found[0].updated_ms, 5000u);
    // The path comes back with links resolved, so the expected one is built from the canonical
    // folder rather than from the path used for writing.
    EXPECT_EQ(found[0].path, (std::filesystem::canonical(folder) / "titled.jsonl").string());
}

TEST(ExternalSessions, ListsCodexSessionsByTheFolderOfTheirFirstLine)
{
    SessionHome home;
    SessionCaches caches;
    // The recorded folder ends in a slash and still has to match the project without one. The
    // first user text is context markup, so the title comes from the second.
    auto a = SessionHome::write_lines(home.codex() / "2025/01/02/a.jsonl", { codex_meta("/home/me/app/"), codex_user("<environment_context>"), codex_user("Fix the build") });
    auto b = SessionHome::write_lines(home.codex() / "2025/01/03/b.jsonl", { object({ { "type", "x" } }), codex_meta("/home/me/app") });
    auto c = SessionHome::write_lines(home.codex() / "2025/01/03/c.jsonl", { codex_meta("/home/me/app") });
    auto claude = SessionHome::write_lines(home.claude() / "-home-me-app/k.jsonl", { claude_line("user", "claude side") });
    for (auto const& path : { a, claude })
        SessionHome::set_modified_ms(path, 7000); // equal times keep Claude Code first
    SessionHome::set_modified_ms(c, 6000);
    // b's first JSON line names no folder, so a later one does not count.
    for (std::string folder : { "/home/me/app", "/home/me/app/" }) {
        auto found = discover_external_sessions(caches, folder);
        EXPECT_EQ(titles(found), (std::vector<std::string> { "claude:claude side", "codex:Fix the build", "codex:Codex session" })) << folder;
        // The Codex entry reports no messages although its file holds two user lines: discovery
        // does not count them for this source.
        EXPECT_EQ(found[1].messages, 0u);
    }
    // A project without sessions gives an empty JSON array as text, not an empty string.
    EXPECT_EQ(list_external_sessions(caches, "/elsewhere"), "[]");
}

TEST(ExternalSessions, ReusesAClaudeCodeSummaryUntilTheFileChanges)
{
    SessionHome home;
    SessionCaches caches;
    // This prompt and its replacement below have four letters each. That keeps the file size
    // equal, so the modification time is the one thing that can reveal the change.
    auto path = SessionHome::write_lines(home.claude() / "-w/s.jsonl", { claude_line("user", "aaaa") });
    SessionHome::set_modified_ms(path, 9000);
    EXPECT_EQ(titles(discover_external_sessions(caches, "/w")), (std::vector<std::string> { "claude:aaaa" }));
    // Same size, same time: the stored answer stands.
    SessionHome::write_lines(path, { claude_line("user", "bbbb") });
    // Rewriting moved the time on, so it is put back to 9000. Without this the stored summary
    // would rightly be dropped and the check for the old title would fail.
    SessionHome::set_modified_ms(path, 9000);
    EXPECT_EQ(titles(discover_external_sessions(caches, "/w")), (std::vector<std::string> { "claude:aaaa" }));
    // The content is not touched here. One millisecond's difference is enough to have the file
    // read again, which brings out the text written before.
    SessionHome::set_modified_ms(path, 9001);
    EXPECT_EQ(titles(discover_external_sessions(caches, "/w")), (std::vector<std::string> { "claude:bbbb" }));
}

TEST(ExternalSessionSummary, SummarisesOneTranscriptForTheHistory)
{
    SessionHome home;
    auto root = home.claude();
    std::filesystem::create_directories(root);
    // canonical needs a folder that exists, hence the creation first. Paths built from the
    // resolved root can then be compared with the path in a summary even where the home is reached
    // through a link.
    root = std::filesystem::canonical(root);
    // The time is handed in rather than read from the file, so 1234 comes back as updated_ms
    // whatever the file's real time is. The size is the caller's to supply as well.
    auto summary = [&](std::filesystem::path const& path, std::string const& source) {
        return external_session_summary(root, path, source, 1234, std::filesystem::file_size(path));
    };

    // The first line that names a folder wins: "/w/" becomes "/w" and the later "/other" is
    // ignored. Both lines count, giving msgs 2, and the file name without its extension gives the
    // id "p" and the key "claude:p".
    auto plain = SessionHome::write_lines(root / "-w/p.jsonl", { claude_line("user", "Do it", { { "cwd", "/w/" } }), claude_line("assistant", "ok", { { "cwd", "/other" } }) });
    auto entry = summary(plain, "claude");
    ASSERT_TRUE(entry);
    EXPECT_EQ(json::to_compact(*entry), R"({"key":"claude:p","id":"p","source":"claude","title":"Do it","project":"/w","cwd":"/w","real_project":"/w",)"
                                        R"("real_cwd":"/w","folder_exists":false,"updated_ms":1234,"status":"done","msgs":2,"cost":null,"model":"",)"
                                        R"("path":")" + plain.string() + R"(","progress":null})");

    // A folder alone is enough for an entry: no messages and a stock title. The next file, which
    // names no folder and has no message, gives no entry.
    auto folder_only = SessionHome::write_lines(root / "-w/f.jsonl", { object({ { "cwd", "/w" } }) });
    EXPECT_EQ(summary(folder_only, "claude")->title, "Claude Code session");
    EXPECT_EQ(summary(folder_only, "claude")->msgs, 0u);
    EXPECT_FALSE(summary(SessionHome::write_lines(root / "-w/e.jsonl", { object({ { "type", "x" } }) }), "claude"));
    // The file has a prompt and a folder, so it would make a full entry. The side-chain mark on
    // its last line still withdraws it, so a mark found late counts as much as one found early.
    EXPECT_FALSE(summary(SessionHome::write_lines(root / "-w/s.jsonl", { claude_line("user", "a", { { "cwd", "/w" } }), object({ { "isSidechain", true } }) }), "claude"));
    EXPECT_FALSE(summary(SessionHome::write_lines(root / "-w/k.jsonl", { claude_line("user", "a", { { "entrypoint", "sdk-py" } }) }), "claude"));
    // The source passed in decides how lines are read. This file lies under the Claude root and is
    // still summarised as Codex.
    auto codex = SessionHome::write_lines(root / "-w/c.jsonl", { codex_meta("/x"), codex_user("Hello codex") });
    EXPECT_EQ(summary(codex, "codex")->title, "Hello codex");
    EXPECT_EQ(summary(codex, "codex")->key, "codex:c");
    EXPECT_EQ(summary(SessionHome::write_lines(root / "-w/d.jsonl", { codex_meta("/x") }), "codex")->title, "Codex session");
}

TEST(ExternalSessionSummary, ReadsTheHeadAndTheTitleTailOfAVeryLargeFile)
{
    SessionHome home;
    std::filesystem::create_directories(home.claude());
    auto root = std::filesystem::canonical(home.claude());
    // One padding line is 4,065 bytes with its line feed: 4,000 letters and 65 bytes around them.
    // It is a whole assistant message, so each one adds 1 to the count.
    std::string pad = json::write_compact(claude_line("assistant", std::string(4000, 'x'))) + "\n";
    auto write_sized = [&](std::string const& name, std::size_t size, std::string const& tail) {
        std::string text = json::write_compact(claude_line("user", "head prompt", { { "cwd", "/w" } })) + "\n";
        std::size_t lines = 1;
        // Padding stops before the next line would bring the file to the wanted size, so the
        // result is always a little under it. The tail's length is included from the start. The
        // counter begins at 1 for the head line and leaves the tail out.
        while (text.size() + pad.size() + tail.size() < size) {
            text += pad;
            ++lines;
        }
        SessionHome::write(root / name, text + tail);
        return std::pair { root / name, lines };
    };
    std::string title_line = json::write_compact(object({ { "type", "ai-title" }, { "aiTitle", "Tail title" } })) + "\n";
    auto [large, large_lines] = write_sized("large.jsonl", 20 * 1024 * 1024, title_line);
    auto entry = external_session_summary(root, large, "claude", 1, std::filesystem::file_size(large));
    ASSERT_TRUE(entry);
    // At nearly 20 MiB the messages are not counted, and the summary says so with an absent number
    // rather than a partial one. The title still comes from the file's last line.
    EXPECT_EQ(entry->msgs, std::nullopt);
    EXPECT_EQ(entry->title, "Tail title");

    auto [medium, medium_lines] = write_sized("medium.jsonl", 10 * 1024 * 1024, "");
    entry = external_session_summary(root, medium, "claude", 1, std::filesystem::file_size(medium));
    ASSERT_TRUE(entry);
    // At nearly 10 MiB the file is still read whole: about 2,580 lines, each of them counted.
    EXPECT_EQ(entry->msgs, medium_lines);
    EXPECT_EQ(entry->title, "head prompt");
}

// A reading thread keeps one line buffer from file to file: what a longer file left in it (a line
// longer than a read step, a last line without a line feed) never shows in the next one's summary.
TEST(ExternalSessionSummary, OneBufferFromFileToFileGivesEachFilesOwnSummary)
{
    SessionHome home;
    std::filesystem::create_directories(home.claude());
    auto root = std::filesystem::canonical(home.claude());
    // Longer than four of the reader's 64 KB steps, so the shared buffer has to grow for this one
    // line and holds a lot of old text when the next file is read.
    std::string huge(300'000, 'h');
    // The order is part of the test: the long file comes right before the short one, and the file
    // without a closing line feed right before another. That third entry is only a path here and
    // gets its content just below, since it must not end as write_lines ends a file.
    auto files = std::vector {
        SessionHome::write_lines(root / "-w/long.jsonl", { claude_line("user", huge, { { "cwd", "/w" } }), claude_line("assistant", "a"), claude_line("user", "b") }),
        SessionHome::write_lines(root / "-w/short.jsonl", { claude_line("user", "Short one", { { "cwd", "/s" } }) }),
        root / "-w/open.jsonl",
        SessionHome::write_lines(root / "-w/side.jsonl", { object({ { "isSidechain", true } }), claude_line("user", "x", { { "cwd", "/w" } }) }),
        SessionHome::write_lines(root / "-w/empty.jsonl", {}),
    };
    SessionHome::write(files[2], json::write_compact(claude_line("user", "No feed at the end", { { "cwd", "/o" } })));
    // Absent entries become "none", so two absences compare equal and an absence beside an entry
    // shows up as a readable difference.
    auto text = [](std::optional<ExternalSession> const& entry) { return entry ? json::to_compact(*entry) : std::string("none"); };
    LineBuffer buffer;
    // The second round puts the long file after the empty one and meets every file with a buffer
    // that has already been through all of them.
    for (int round = 0; round < 2; ++round) {
        for (auto const& path : files) {
            auto size = std::filesystem::file_size(path);
            EXPECT_EQ(text(external_session_summary(buffer, root, path, "claude", 1, size)), text(external_session_summary(root, path, "claude", 1, size))) << path;
            EXPECT_EQ(external_session_meta(buffer, root, path), external_session_meta(root, path)) << path;
        }
    }
    // The loop only shows that both ways of calling agree. These checks pin the actual values, so
    // the two cannot pass by being wrong alike.
    EXPECT_EQ(external_session_summary(buffer, root, files[0], "claude", 1, std::filesystem::file_size(files[0]))->msgs, 3u);
    EXPECT_EQ(external_session_summary(buffer, root, files[1], "claude", 1, std::filesystem::file_size(files[1]))->title, "Short one");
    EXPECT_EQ(external_session_summary(buffer, root, files[2], "claude", 1, std::filesystem::file_size(files[2]))->msgs, 1u);
    EXPECT_FALSE(external_session_meta(buffer, root, files[3]));
}

TEST(ExternalSessionMeta, TheFirstLineThatSaysDecides)
{
    SessionHome home;
    std::filesystem::create_directories(home.claude());
    auto root = std::filesystem::canonical(home.claude());
    struct Case {
        std::vector<json::Value> lines;
        bool own;
    };
    // Having either key is what makes a line decide, whatever its value. In the fourth case an
    // entrypoint of 5 settles the answer as the user's own, and the side-chain line after it is
    // not heeded. Only the boolean true marks a side chain, so "yes" does not. A file in which no
    // line has either key counts as the user's own.
    Case const cases[] = {
        { { object({ { "type", "summary" } }), object({ { "entrypoint", "cli" }, { "isSidechain", false } }), object({ { "isSidechain", true } }) }, true },
        { { object({ { "isSidechain", true } }) }, false },
        { { object({ { "entrypoint", "sdk-cli" } }) }, false },
        { { object({ { "entrypoint", 5 } }), object({ { "isSidechain", true } }) }, true },
        { { object({ { "isSidechain", "yes" } }) }, true },
        { { object({ { "type", "x" } }) }, true },
    };
    // Numbered names give each case a file of its own.
    int n = 0;
    for (auto const& c : cases) {
        auto path = SessionHome::write_lines(root / ("m" + std::to_string(n++) + ".jsonl"), c.lines);
        EXPECT_EQ(external_session_meta(root, path), c.own) << path;
    }
    // A file that cannot be found counts as the user's own, the same answer as for one that says
    // nothing.
    EXPECT_TRUE(external_session_meta(root, root / "missing.jsonl"));
}

// One reading gives both answers for the history's first wave: the summary always as the summary
// reads it, and the user-session test whenever a line whose bytes all lie within the test's first
// 64 KiB says, as the test reads it by itself.
TEST(ExternalSessionSummaryAndMeta, AnswersAsTheSummaryAndTheTestEachDo)
{
    SessionHome home;
    std::filesystem::create_directories(home.claude());
    auto root = std::filesystem::canonical(home.claude());
    auto line = [](json::Value const& value) { return json::write_compact(value); };
    // A first line that ends a little before the test's 64 KiB, and one that runs past them.
    auto long_first = line(object({ { "type", "note" }, { "text", std::string(65'000, 'f') } }));
    // The JSON around the text takes 25 bytes. The first line is therefore 65,025 bytes, and after
    // its line feed 510 of the 65,536 are left. This one is 66,025 bytes, so everything after it
    // starts beyond the limit.
    auto longer_first = line(object({ { "type", "note" }, { "text", std::string(66'000, 'f') } }));
    struct Case {
        char const* name;
        std::string text;
        // False means that the combined reading must leave the test's answer open, not that the
        // answer is no.
        bool decided;
    };
    // A refused line says nothing, even though its bytes contain a side-chain mark, so the line
    // after it decides. Bytes that are not UTF-8 end the summary's reading before any line has
    // spoken, which leaves the answer open. It also stays open when no line says, although the
    // test run by itself would then answer true.
    Case const cases[] = {
        { "first line says", line(claude_line("user", "hello", { { "cwd", "/w" }, { "entrypoint", "cli" } })) + "\n", true },
        { "side chain", line(object({ { "isSidechain", true } })) + "\n" + line(claude_line("user", "x", { { "cwd", "/w" } })) + "\n", true },
        { "sdk run later", line(claude_line("user", "x", { { "cwd", "/w" } })) + "\n" + line(object({ { "entrypoint", "sdk-ts" } })) + "\n", true },
        { "a line that does not read, then one that says",
            "{\"isSidechain\":true,\"x\":\"bad \\q escape\"}\n" + line(claude_line("user", "y", { { "cwd", "/w" }, { "isSidechain", false } })) + "\n", true },
        // Past the test's 64 KiB, or across their end, a line is the test's own to read: cut there,
        // the second line's first bytes read as JSON and say it is a side chain.
        { "across the end", long_first + "\n{\"isSidechain\":true}" + std::string(2'000, ' ') + "x\n" + line(claude_line("user", "z", { { "cwd", "/w" } })) + "\n",
            false },
        { "says only later", longer_first + "\n" + line(claude_line("user", "z", { { "cwd", "/w" }, { "isSidechain", true } })) + "\n", false },
        { "not UTF-8 first", "{\"text\":\"\xff\"}\n" + line(object({ { "isSidechain", true } })) + "\n", false },
        { "no line says", line(claude_line("user", "q", { { "cwd", "/w" } })) + "\n", false },
        { "empty", "", false },
    };
    LineBuffer buffer;
    auto text = [](std::optional<ExternalSession> const& entry) { return entry ? json::to_compact(*entry) : std::string("none"); };
    for (auto const& c : cases) {
        auto path = root / (std::string(c.name) + ".jsonl");
        SessionHome::write(path, c.text);
        auto size = std::filesystem::file_size(path);
        auto both = external_session_summary_and_meta(buffer, root, path, 7, size);
        // The combined call takes no source, and its summary is the one for "claude". Both calls
        // get the same time, 7, so the texts can match in full.
        EXPECT_EQ(text(both.summary), text(external_session_summary(root, path, "claude", 7, size))) << c.name;
        EXPECT_EQ(both.own.has_value(), c.decided) << c.name;
        // An open answer is skipped because there is nothing to compare. The check above has
        // already made sure that it is open only where expected.
        if (both.own) {
            EXPECT_EQ(*both.own, external_session_meta(root, path)) << c.name;
        }
    }
    // The cut line decides the test by itself, where the whole line reads as no JSON at all.
    EXPECT_FALSE(external_session_meta(root, root / "across the end.jsonl"));
    // The size is given as 0 because asking for the size of a missing file would throw. Unlike an
    // empty file, which leaves the answer open, a missing one is decided: the user's own, with no
    // summary.
    auto missing = external_session_summary_and_meta(buffer, root, root / "missing.jsonl", 7, 0);
    EXPECT_EQ(missing.own, std::optional<bool>(true));
    EXPECT_FALSE(missing.summary);
}

TEST(CollectSessionFiles, WalksSixLevelsAndSkipsLinks)
{
    SessionHome home;
    auto root = home.codex();
    SessionHome::write(root / "a.jsonl", "");
    // Six folders lie between the root and this file, the deepest that is still reached. The next
    // file has seven above it and must be left out.
    SessionHome::write(root / "1/2/3/4/5/6/deep.jsonl", "");
    SessionHome::write(root / "1/2/3/4/5/6/7/deeper.jsonl", "");
    std::filesystem::create_symlink(root / "a.jsonl", root / "link.jsonl");
    // If folder links were followed, deep.jsonl would be reached a second time through dirlink,
    // also at six levels, and its name would appear twice.
    std::filesystem::create_directory_symlink(root / "1", root / "dirlink");
    std::vector<std::string> names;
    WorkerPool workers;
    for (auto const& path : collect_session_files(root, workers))
        names.push_back(path.filename().string());
    // Directory listings come in no promised order. This test is about which files are found, so
    // the names are sorted first; the next test is the one that checks order.
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string> { "a.jsonl", "deep.jsonl" }));
}

// The folders of a level are walked side by side: the answer is still every file in the order one
// walk of the listings gives, depth first, with links and folders past the sixth level left out.
TEST(CollectSessionFiles, GivesEveryFileInTheOrderOfOneWalkOfTheListings)
{
    SessionHome home;
    auto root = home.codex();
    // Wide at the top, as Claude Code's project folders are, with files beside the folders.
    for (auto folder : { "p1", "p2", "p3", "p4", "p5" }) {
        for (auto file : { "s1.jsonl", "s2.jsonl", "s3.jsonl" })
            SessionHome::write(root / "wide" / folder / file, "");
        SessionHome::write(root / "wide" / folder / "sub/s4.jsonl", "");
    }
    SessionHome::write(root / "wide/top.jsonl", "");
    // Dated folders, which fan out a few levels down, and a fan-out at the sixth level, whose own
    // sub-folders are past the walk.
    for (auto day : { "01", "02", "03", "04", "05", "06" }) {
        SessionHome::write(root / "dated/2025/03" / day / "a.jsonl", "");
        SessionHome::write(root / "dated/2025/03" / day / "b.jsonl", "");
    }
    SessionHome::write(root / "dated/2025/03/notes.txt", "");
    for (auto leaf : { "x", "y", "z" }) {
        SessionHome::write(root / "deep/1/2/3/4" / leaf / "six.jsonl", "");
        SessionHome::write(root / "deep/1/2/3/4" / leaf / "7/seven.jsonl", "");
    }
    std::filesystem::create_symlink(root / "wide/top.jsonl", root / "wide/p3/link.jsonl");
    std::filesystem::create_directory_symlink(root / "wide/p1", root / "wide/p4/dirlink");
    std::filesystem::create_directory_symlink(root / "dated/2025/03/01", root / "dated/2025/03/07");

    WorkerPool workers;
    for (auto const* start : { "wide", "dated", "deep" }) {
        auto const top = root / start;
        // One walk, in each folder's listing order.
        std::vector<std::filesystem::path> expected;
        // The lambda receives itself as an argument, since it cannot call itself by name. The
        // starting folder has depth 0 and a sub-folder is entered while its own depth is at most
        // 6. Counted from "deep", the folder x is at depth 5 and the folder 7 inside it at depth
        // 6.
        auto walk = [&](auto const& self, std::filesystem::path const& folder, int depth) -> void {
            for (auto const& entry : std::filesystem::directory_iterator(folder)) {
                // The link check must come first: is_directory follows links, so a linked folder
                // would otherwise be entered like a real one.
                if (entry.is_symlink())
                    continue;
                if (entry.is_directory()) {
                    if (depth + 1 < 7)
                        self(self, entry.path(), depth + 1);
                    continue;
                }
                // Files are taken whatever their extension, so notes.txt is expected too. Choosing
                // by file name is not part of the walk.
                expected.push_back(entry.path());
            }
        };
        walk(walk, top, 0);
        // Nothing is sorted on either side. The comparison relies on an unchanged folder being
        // listed in the same order twice.
        EXPECT_EQ(collect_session_files(top, workers), expected) << start;
    }
}

// Each line of a transcript counts as the full reader reads it: the summary of a file holding the
// line as written is the summary of one holding what the reader makes of it, written afresh; a line
// the reader refuses counts as no line, and one that is not UTF-8 ends the reading.
TEST(ExternalSessionSummary, EachLineCountsAsTheFullReaderReadsIt)
{
    SessionHome home;
    std::filesystem::create_directories(home.claude());
    auto root = std::filesystem::canonical(home.claude());
    // The head supplies the title and the folder, so the line under test mostly shows in the
    // message count. The tail shows whether reading went on after that line.
    std::string head = json::write_compact(claude_line("user", "First prompt", { { "cwd", "/w" } })) + "\n";
    std::string tail = json::write_compact(claude_line("assistant", "after")) + "\n";
    // The table mixes lines the reader accepts with ones it refuses: escaped quotes, text nested
    // inside tool input, repeated keys, keys spelled with escapes, broken escapes and numbers, raw
    // control characters, deep nesting and bytes that are not UTF-8. No outcome is written beside
    // them, because the full reader supplies it when the table is run.
    std::vector<std::string> lines {
        R"({"message":{"role":"user","content":"say \"hi\" then \\"}})",
        R"({"message":{"role":"assistant","content":"a \\\" b"}})",
        R"({"message":{"role":"assistant","content":[{"type":"tool_use","input":{"text":"deep","x":[{"text":"deeper"}]}},{"type":"text","text":"shown"}]}})",
        R"({"message":{"role":"assistant","content":[{"type":"tool_use","input":{"text":"only deep"}}]}})",
        R"({"message":{"role":"assistant","content":[{"text":""},{"text":""}]}})",
        R"({"message":{"role":"assistant","content":[{"text":""}]}})",
        R"({"message":{"role":"assistant","content":""}})",
        R"({"message":{"role":7,"content":"x"}})",
        R"({"message":{"role":"user","content":"x"},"message":{"content":"y"}})",
        R"({"message":{"role":"user","content":"x"},"message":{"role":"user","content":"y"}})",
        R"(  {"message":{"role":"user","content":"}{][\n\t\u00e9\ud83d\ude00"}}  )",
        R"({"message":{"role":"user","content":"cut sho)",
        R"({"message":{"role":"user","content":"cut"})",
        R"({"message":{"role":"user","content":"x"}} trailing)",
        R"({"message":{"role":"user","content":"x"},})",
        R"({"message":{"role":"user","content":"bad \q escape"}})",
        R"({"message":{"role":"user","content":"lone \ud800 half"}})",
        R"({"message":{"role":"user","content":"short \u12"}})",
        "{\"message\":{\"role\":\"user\",\"content\":\"raw \x01 control\"}}",
        "{\"message\":{\"role\":\"user\",\"content\":\"raw \t tab\"}}",
        "{\"message\":{\"role\":\"user\\u0000\",\"content\":\"x\"}}",
        R"({"message":{"role":"user","content":"x"},"n":1e999})",
        R"({"message":{"role":"user","content":"x"},"n":01})",
        R"({"message":{"role":"user","content":"x"},"n":-0.5e+3})",
        R"({"message":{"role":"user","content":"x"},"v":[true,false,null,tru]})",
        R"({"type":"ai-title","aiTitle":"A \"titled\" one"})",
        R"({"type":"ai-title","aiTitle":"bad \x title"})",
        R"({"isSidechain":false,"entrypoint":"cli","message":{"role":"user","content":"plain"}})",
        std::string(200, '[') + std::string(200, ']'),
        "{\"message\":{\"role\":\"user\",\"content\":\"caf\xc3\xa9\"}}",
        "{\"message\":{\"role\":\"user\",\"content\":\"caf\xe9\"}}",
        "{\"message\":{\"role\":\"user\",\"content\":\"over \xc0\xaf long\"}}",
        "{\"message\":{\"role\":\"user\",\"content\":\"ok\"},\"other\":\"\xff\"}",
        "{\"message\":{\"role\":\"user\",\"content\":\"x\"}}\xff",
        "not json \xff at all",
        // Keys written with escapes, short or long, repeated: each found by its decoded text.
        R"({"mess\u0061ge":{"r\u006fle":"user","c\u006fntent":"escaped keys"}})",
        R"({"message":{"role":"user","content":[{"t\u0065xt":"escaped text key"}]}})",
        R"({"message":{"role":"user","content":"x"},"m\u0065ssage":{"role":"user","content":""}})",
        R"({"m\u0065ssage":{"role":"user","content":""},"message":{"role":"user","content":"x"}})",
        R"({"message":{"role":"user","content":"x"},"isSidechai\u006e":true})",
        R"({"\u0065ntrypoint":"sdk-ts","message":{"role":"user","content":"x"}})",
        R"({"entrypoint":"\u0073dk-ts"})",
        R"({"isSidechain":"true","entrypoint":"sdk"})",
        R"({"typ\u0065":"ai-title","ai\u0054itle":"Escaped \u0074itle"})",
        R"({"type":"ai-title","aiTitle":"A","aiTitle":"B"})",
        R"({"message":{"role":"user","content":"x"},"messages":{"role":"user","content":"y"},"messag":1})",
        // "message" and "text" inside strings, and contents with no text in them.
        R"({"note":"\"message\":{\"role\":\"user\",\"content\":\"x\"}"})",
        R"({"message":{"role":"user","content":[{"type":"tool_result","content":"{\"text\":\"no\"}"}]}})",
        R"({"message":{"role":"user","content":[{"type":"tool_result","content":[{"type":"text","text":"nested"}]}]}})",
        R"({"message":{"role":"user","content":[{"type":"image"},{"text":5},{"text":null},"text"]}})",
        R"({"message":{"role":"user","content":[{"text":""},{"type":"image"}]}})",
        R"({"message":{"role":"user","content":"   "}})",
        R"({"message":{"role":"user","content":"\n\t"}})",
        R"({"message":{"role":"user","content":{"text":"an object"}}})",
        R"({"message":"{\"role\":\"user\",\"content\":\"x\"}"})",
        R"({"message":{"role":"user","content":"x","role":5}})",
    };
    // With the usual head and tail, a line cut short is refused but is valid UTF-8, so the
    // expected file is head and tail: two messages. A line with a stray \xe9 byte ends the
    // reading, so only the head is expected: one message. The tail has to add something visible to
    // the summary, or those two outcomes would look the same.
    auto check = [&](std::string const& source, std::string const& head, std::string const& tail, std::vector<std::string> const& table) {
        // Both texts go through the same file name one after the other, because the summary
        // contains the id and the path and would differ for two files. The time is fixed at 1 for
        // the same reason.
        auto summary_of = [&](std::string const& text) {
            SessionHome::write(root / "line.jsonl", text);
            auto entry = external_session_summary(root, root / "line.jsonl", source, 1, text.size());
            return entry ? json::to_compact(*entry) : std::string("none");
        };
        for (auto const& line : table) {
            auto read = json::parse_value(line);
            std::string expected = head;
            if (read)
                expected += json::write_compact(*read) + "\n" + tail;
            else if (is_utf8(line))
                expected += tail;
            EXPECT_EQ(summary_of(head + line + "\n" + tail), summary_of(expected)) << source << ": " << line;
        }
    };
    check("claude", head, tail, lines);
    // With no prompt before it, a line's text may be the title: its escapes read as the reader
    // reads them.
    check("claude", "", tail, lines);
    check("claude", "", tail, {
        R"({"message":{"role":"user","content":"Fix \"it\" \/ caf\u00e9 \ud83d\ude00\\ \b\f\r\n\tnow"}})",
        R"({"message":{"role":"user","content":[{"type":"text","text":"two"},{"type":"image"},{"type":"text","text":"\u0070arts"}]}})",
        R"({"message":{"role":"user","content":"\u003ccommand-name>/clear</command-name>"}})",
        R"({"message":{"role":"user","content":"\u2028\u00a0Caveat: markup"}})",
        R"({"message":{"role":"assistant","content":"no user prompt"}})",
    });
    // A transcript is read 64 KB at a time and checked as UTF-8 many lines at once: a character cut
    // by the edge of what was read, and a line past the edge among the bytes that were checked
    // before the rest was read, count as any other.
    std::string const prefix = R"({"message":{"role":"user","content":")";
    // The filler makes the text before the piece exactly 65,535 bytes long, so the piece starts on
    // the last byte of the first 64 KB. What comes before must be well below that length, as the
    // subtraction is unsigned and would wrap.
    auto at_edge = [&](std::string const& before, std::string const& piece) {
        return prefix + std::string(65'535 - before.size() - prefix.size(), 'a') + piece + R"( end"}})";
    };
    std::vector<std::string> edges;
    // Whole characters of two, three and four bytes, then broken ones, then a good and a bad
    // escape. Placed bare, a piece is cut after its first byte. One "b" in front moves it to start
    // exactly at the edge, and two move it one byte past.
    for (std::string piece : { "\xc3\xa9", "\xe2\x86\x92", "\xf0\x9f\x98\x80", "\xc3", "\xc3x", "\xe2\x86", "\x80", "\\u00e9", "\\q" }) {
        edges.push_back(at_edge(head, piece));
        edges.push_back(at_edge(head, "b" + piece));
        edges.push_back(at_edge(head, "bb" + piece));
    }
    // The head must be the one the edges were measured with; another length would shift every
    // piece away from the edge.
    check("claude", head, tail, edges);
    std::string long_head = head;
    // Once the head is past 66,000 bytes, each line of the table starts after the first 64 KB
    // step, so the same lines are tried again in a later read.
    while (long_head.size() < 66'000)
        long_head += json::write_compact(claude_line("assistant", std::string(997, 'w'))) + "\n";
    check("claude", long_head, tail, lines);
    // A Codex transcript's folder comes from the first line that names one.
    check("codex", "", json::write_compact(codex_meta("/later")) + "\n" + json::write_compact(codex_user("after")) + "\n", {
        R"({"type":"session_meta","payload":{"cwd":"/w \"quoted\""}})",
        R"({"type":"session_meta","payload":{"cwd":"/w \q"}})",
        "{\"type\":\"session_meta\",\"payload\":{\"cwd\":\"/caf\xe9\"}}",
        R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"say \"hi\""}]}})",
        R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"lone \udc00"}]}})",
        R"({"type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":"ok"}]},"x":"\u00"})",
        R"({"type":"response_item","payload":{"type":"function_call","name":"shell","output":"bad \x"}})",
        R"({"type":"message","role":"user","content":"<command-name>x</command-name>"})",
        R"({"type":"message","role":"user","content":"cut)",
        R"({"type":"message","role":"user","content":"\u003ccommand-name>x</command-name>"})",
        R"({"type":"message","role":"user","content":"  \n\u003clocal-command-stdout>"})",
        R"({"type":"message","role":"user","content":"\u0009Caveat: markup"})",
        R"({"type":"message","role":"user","content":"see \u003ccommand-name> inside"})",
        R"({"type":"message","role":"user","content":"Plain \"prompt\" caf\u00e9 \ud83d\ude00 \/"})",
        R"({"type":"message","role":"user","content":[{"type":"input_text","text":"a"},{"type":"input_text","text":"\u0062"}]})",
        R"({"type":"message","role":"us\u0065r","content":"escaped role"})",
        R"({"type":"message","r\u006fle":"assistant","content":"escaped role key"})",
        R"({"type":"message","role":"user","content":"   "})",
    });
    // A Codex transcript's first prompt is its title.
    check("codex", "", "", {
        R"({"type":"message","role":"user","content":"\u003ccommand-name>x</command-name>"})",
        R"({"type":"message","role":"user","content":"Plain \"prompt\" caf\u00e9 \ud83d\ude00 \/ \\"})",
        R"({"type":"message","role":"user","content":[{"type":"input_text","text":"a"},{"type":"input_text","text":"\u0062"}]})",
        R"({"type":"message","role":"user","content":"\u00a0Base directory for this skill"})",
    });
}

/*
 * Checks how decision records, changelogs, specs and decision files are found in a project and
 * described. The first two tests take the helpers alone: name filters, the order of records by
 * number, and the title taken from a text. The third builds one tree with wanted files and near
 * misses side by side, compares the full list from list_decision_docs, and then asks for the same
 * tree through the docs_list command.
 */
#include "analysis/docs_list.h"
#include "commands/dispatcher.h"
#include "support/app_shell.h"

#include "analysis/tree_fixture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::analysis;

namespace {

// Writes each entry as "kind path [title] id status", with "-" for an absent id or status, so that
// a whole list can be compared at once, order included.
std::vector<std::string> described(std::vector<DocEntry> const& entries)
{
    std::vector<std::string> lines;
    for (auto const& entry : entries)
        lines.push_back(fmt::format("{} {} [{}] {} {}", entry.kind, entry.path, entry.title, entry.id.value_or("-"), entry.status.value_or("-")));
    return lines;
}

}

TEST(DocsList, Filters)
{
    for (auto const* path : { "notes.MD", "guide.Markdown", "page.MDX", "x.md" })
        EXPECT_TRUE(has_markdown_ending(path)) << path;
    for (auto const* path : { "notes.md.txt", "md", "" })
        EXPECT_FALSE(has_markdown_ending(path)) << path;
    // Besides the wrong ending of "a.txt", a name with "readme" in it is dropped in any case, even
    // as the tail of "docs-readme".
    EXPECT_EQ(keep_changelog_markdown({ "changelog.d/1.2.0.md", "changelog.d/README.md", "changelog.d/docs-readme.markdown", "changelog.d/a.txt" }),
        (std::vector<std::string> { "changelog.d/1.2.0.md" }));
    std::vector<DocEntry> records {
        { "adr", "a", "", "ADR-12", {} }, { "adr", "b", "", std::nullopt, {} }, { "adr", "c", "", "ADR-3", {} }, { "adr", "d", "", "ADR-007", {} },
        { "adr", "e", "", "ADR-7", {} },
    };
    // The paths are only labels to read the order from. The record without an id (b) comes first,
    // then 3 (c), then 12 (a) last, where a sort by text would put "ADR-12" ahead of "ADR-3".
    // ADR-007 and ADR-7 are the same number, so d and e keep the order they came in.
    adr_number_order(records);
    std::string order;
    for (auto const& record : records)
        order += record.path;
    EXPECT_EQ(order, "bcdea");
}

TEST(DocsList, Titles)
{
    struct Case {
        char const* text;
        char const* title;
    };
    // The first level-one heading wins, even below a level-two one, and a leading record number is
    // cut with its "ADR-", dot, colon or dash. "# 0004" keeps the number, as nothing else would be
    // left. An empty heading gives an empty title, not the fallback, while "#" without a space is
    // no heading.
    Case const cases[] = {
        { "no heading here", "fallback.md" },
        { "## Level two\n# ADR-0004: Use Postgres\n", "Use Postgres" },
        { "# 7. Use queues", "Use queues" },
        { "# 0007 \u2014 Use queues\r\n", "Use queues" },
        { "# 0004", "0004" },
        { "# \nlater", "" },
        { "#No space", "fallback.md" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(doc_title(c.text, "fallback.md"), c.title) << c.text;
}

TEST(DocsList, FindsDocumentsAtTheFixedPlaces)
{
    TempFolder root;
    // This file and the next two give the status in three forms: a plain line, a bold label, and a
    // heading with the value in the paragraph below.
    fixture::write_file(root.path(), "docs/adr/0002-second.md", "# 0002 Second\n\nStatus: Accepted\n");
    fixture::write_file(root.path(), "adr/0001-record-decisions.md", "# ADR-0001: Record decisions\n**Status:** proposed\n");
    fixture::write_file(root.path(), "adr/ADR-12-x.markdown", "## Status\n\nSuperseded\n");
    fixture::write_file(root.path(), "adr/adr_7 name.mdx", "text");
    fixture::write_file(root.path(), "adr/12345.md", "");
    // The number may have up to five digits: 12345 above is listed as ADR-12345, and this one is
    // left out.
    fixture::write_file(root.path(), "adr/123456-x.md", "six digits");
    fixture::write_file(root.path(), "adr/notes.md", "no number");
    fixture::write_file(root.path(), "adr/0001-x.txt", "not markdown");
    fixture::write_file(root.path(), "adr/0003-.env.md", "never listed");
    fixture::write_file(root.path(), "adr/.env.0004.md", "hidden by the deny list");
    fixture::write_file(root.path(), "CHANGELOG.md", "# Changes\n");
    fixture::write_file(root.path(), "History.txt", "");
    fixture::write_file(root.path(), "CHANGELOG.rst", "");
    fixture::write_file(root.path(), "changelog.d/1.2.0.md", "# Release 1.2.0\n");
    fixture::write_file(root.path(), "changelog.d/README.md", "");
    fixture::write_file(root.path(), "SPEC.md", "# The spec\n");
    fixture::write_file(root.path(), "spec.markdown", "");
    fixture::write_file(root.path(), "specs/README.md", "");
    fixture::write_file(root.path(), "DECISIONS.md", "");
    // The length keeps the NUL in the file; without it the literal would give an empty string.
    fixture::write_file(root.path(), "docs/decisions.md", std::string("\0x", 2));
    fixture::write_file(root.path(), ".nestrelignore", "0003-*\n");

    auto docs = list_decision_docs(root.path().string());
    ASSERT_TRUE(docs) << docs.error().message;
    // Records from "adr" and "docs/adr" are merged and sorted by number, so 0002 from the second
    // folder stands between 0001 and 7 from the first. The other kinds follow as groups.
    EXPECT_EQ(described(*docs), (std::vector<std::string> {
        "adr adr/0001-record-decisions.md [Record decisions] ADR-0001 proposed",
        "adr docs/adr/0002-second.md [Second] ADR-0002 Accepted",
        "adr adr/adr_7 name.mdx [adr_7 name.mdx] ADR-7 -",
        "adr adr/ADR-12-x.markdown [ADR-12-x.markdown] ADR-12 Superseded",
        "adr adr/12345.md [12345.md] ADR-12345 -",
        "changelog CHANGELOG.md [Changes] - -",
        "changelog History.txt [History.txt] - -",
        "changelog changelog.d/1.2.0.md [Release 1.2.0] - -",
        "spec SPEC.md [The spec] - -",
        "spec specs/README.md [specs/README.md] - -",
        "decisions DECISIONS.md [DECISIONS.md] - -",
    }));

    TempFolder empty;
    // An existing folder without documents is a success with an empty list; only a folder that
    // cannot be opened is an error.
    EXPECT_TRUE(list_decision_docs(empty.path().string())->empty());
    auto missing = list_decision_docs((empty.path() / "gone").string());
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.starts_with("cannot open the workspace: "));

    AppShell shell;
    auto reply = commands::run_now(shell, "docs_list", fmt::format(R"({{"root":"{}"}})", root.path().string()));
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_TRUE(reply->starts_with(R"([{"kind":"adr","path":"adr/0001-record-decisions.md","title":"Record decisions","id":"ADR-0001","status":"proposed"},)"));
}

/*
 * Pins the JSON text of the project listing and repository analysis records: key names, key order
 * and what an unset field looks like. Records are built in place and mostly handed to
 * expect_forms, so one expected string covers both writing and reading back. The initializers are
 * positional and follow the order in which the fields are declared, so reordering a record's
 * fields means going through these initializers too. The tests share no records and can run in any
 * order.
 */
#include "analysis/analysis_records.h"
#include "analysis/listing_records.h"
#include "read_texts.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::analysis;

TEST(ListingResults, FileAndTree)
{
    expect_forms(ProjectFile { "src/a.ts", "const key = \"[REDACTED]\";\n", true, 2, "abc1234 2024-06-01 Ana \xe2\x80\x94 Fix" },
        "{\"rel\":\"src/a.ts\",\"text\":\"const key = \\\"[REDACTED]\\\";\\n\",\"truncated\":true,\"lines\":2,"
        "\"last_commit\":\"abc1234 2024-06-01 Ana \xe2\x80\x94 Fix\"}");
    // An unset last_commit is written as null and its key stays, while unset strings become empty
    // strings.
    expect_forms(ProjectFile {}, R"({"rel":"","text":"","truncated":false,"lines":0,"last_commit":null})",
        "{\n  \"rel\": \"\",\n  \"text\": \"\",\n  \"truncated\": false,\n  \"lines\": 0,\n  \"last_commit\": null\n}");

    expect_forms(ProjectTree { "src", { { "a.ts", "src/a.ts", "file" }, { "lib", "src/lib", "dir" }, { "cur", "src/cur", "symlink" } }, 2, true },
        R"({"rel":"src","entries":[{"name":"a.ts","rel":"src/a.ts","kind":"file"},{"name":"lib","rel":"src/lib","kind":"dir"},)"
        R"({"name":"cur","rel":"src/cur","kind":"symlink"}],"hidden":2,"truncated":true})");
    expect_forms(ProjectTree {}, R"({"rel":"","entries":[],"hidden":0,"truncated":false})",
        "{\n  \"rel\": \"\",\n  \"entries\": [],\n  \"hidden\": 0,\n  \"truncated\": false\n}");
}

TEST(ListingResults, ImagesArtifactsThumbs)
{
    // The element type has to be spelled out, since it picks the writer, even though the three
    // empty lists give the same text.
    EXPECT_EQ(json::to_compact(std::vector<TaskImage> {}), "[]");
    EXPECT_EQ(json::to_compact(std::vector<TaskArtifact> {}), "[]");
    EXPECT_EQ(json::to_compact(std::vector<EvidenceThumb> {}), "[]");
    // 1718000000123 needs more than 32 bits, so a narrower mtime_ms would fail here.
    expect_forms(
        std::vector<TaskImage> { { "/w/shot.png", "shot.png", 1718000000123 } }, R"([{"path":"/w/shot.png","name":"shot.png","mtime_ms":1718000000123}])");
    expect_forms(TaskArtifact { "/w/r.html", "r.html", "html", 5, true, false },
        R"({"path":"/w/r.html","name":"r.html","kind":"html","mtime_ms":5,"authored":true,"stock":false})");
    expect_forms(TaskArtifact {}, R"({"path":"","name":"","kind":"","mtime_ms":0,"authored":false,"stock":false})");
    expect_forms(EvidenceThumb { "ev-1", "data:image/png;base64,iVBO" }, R"({"evidence_id":"ev-1","data_url":"data:image/png;base64,iVBO"})",
        "{\n  \"evidence_id\": \"ev-1\",\n  \"data_url\": \"data:image/png;base64,iVBO\"\n}");
}

TEST(AnalysisResults, RepoSummaryAndLinks)
{
    RepoSummary full {
        "web",
        "shop-web",
        "/p/web",
        { { "TypeScript", 40 }, { "CSS", 3 } },
        43,
        5120,
        "main",
        DocStamp { "2024-06-01", "Ana" },
        "The shop's front end.",
        { "@shop/web" },
    };
    expect_forms(full,
        R"({"id":"web","name":"shop-web","path":"/p/web","languages":[{"name":"TypeScript","files":40},{"name":"CSS","files":3}],)"
        R"("files":43,"loc":5120,"branch":"main","last_commit":{"date":"2024-06-01","author":"Ana"},"summary":"The shop's front end.","packages":["@shop/web"]})");
    // The fields branch, last_commit and summary fall back to null, the two lists to [] and the
    // two counts to 0.
    expect_forms(RepoSummary {},
        R"({"id":"","name":"","path":"","languages":[],"files":0,"loc":0,"branch":null,"last_commit":null,"summary":null,"packages":[]})",
        "{\n  \"id\": \"\",\n  \"name\": \"\",\n  \"path\": \"\",\n  \"languages\": [],\n  \"files\": 0,\n  \"loc\": "
        "0,\n  \"branch\": null,\n"
        "  \"last_commit\": null,\n  \"summary\": null,\n  \"packages\": []\n}");
    // 4294967296 is 2^32, one more than an unsigned 32-bit count can hold, and the reader refuses
    // it instead of wrapping to 0. The 52 characters before the number plus its 10 digits give
    // column 62, its last digit.
    EXPECT_EQ(text_outcome<RepoSummary>(
                  R"({"id":"","name":"","path":"","languages":[],"files":4294967296,"loc":0,"branch":null,"last_commit":null,"summary":null,"packages":[]})"),
        "invalid value: integer `4294967296`, expected u32 at line 1 column 62");

    expect_forms(LinkEdge { "web", "api", "api", "REST /v1", true }, R"({"from":"web","to":"api","kind":"api","label":"REST /v1","directed":true})");
    expect_forms(LinkEdge {}, R"({"from":"","to":"","kind":"","label":"","directed":false})");
}

TEST(AnalysisResults, DocsAndHead)
{
    expect_forms(DocEntry { "decisions", "docs/adr/0007-queue.md", "Use a queue", "0007", "Accepted" },
        R"({"kind":"decisions","path":"docs/adr/0007-queue.md","title":"Use a queue","id":"0007","status":"Accepted"})");
    expect_forms(DocEntry { "changelog", "CHANGELOG.md", "Changelog", std::nullopt, std::nullopt },
        R"({"kind":"changelog","path":"CHANGELOG.md","title":"Changelog","id":null,"status":null})");

    // No head, and a list that could not be made, are nulls; an empty list of changes is [].
    expect_forms(ArchHead {}, R"({"head":null,"changed":null})", "{\n  \"head\": null,\n  \"changed\": null\n}");
    // The vector type must be named here: a bare {} would leave changed without a value and give
    // null instead of [].
    expect_forms(ArchHead { "0123456789abcdef0123456789abcdef01234567", std::vector<std::string> {} },
        R"({"head":"0123456789abcdef0123456789abcdef01234567","changed":[]})");
    expect_forms(ArchHead { "abc1234", std::vector<std::string> { "a.rs", "b/c.rs" } }, R"({"head":"abc1234","changed":["a.rs","b/c.rs"]})",
        "{\n  \"head\": \"abc1234\",\n  \"changed\": [\n    \"a.rs\",\n    \"b/c.rs\"\n  ]\n}");
}

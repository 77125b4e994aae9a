/*
 * Pins the JSON text of worktree summaries, worktree and branch lists, and repository readiness.
 * Summary fields have snake_case names in C++ but camelCase keys in JSON, so task_id becomes
 * taskId, and a changed key would fail here. The read-back half of expect_forms compares rewritten
 * text and not fields, so two records that write the same text count as equal.
 */
#include "read_texts.h"
#include "worktrees/repo_results_records.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::worktrees;

TEST(WorktreeResults, SummaryFullAndEmpty)
{
    // The quotes inside the prompt have to come out escaped, and the time of -1 shows that commit
    // times are signed.
    WorktreeSummary full {
        .path = "/p/.nestrel/worktrees/t1",
        .branch = "nestrel/t1",
        .task_id = "t1",
        .prompt = "fix \"the\" bug",
        .status = "done",
        .tests_passed = true,
        .base = "main",
        .files_changed = 3,
        .insertions = 40,
        .deletions = 2,
        .test_files = 1,
        .commits = { { "abc1234", "Fix it", 1718000000 }, { "def5678", "Add test", -1 } },
        .last_activity = 1718000100,
        .dirty = true,
        .conflicts = false,
    };
    expect_forms(full,
        R"({"path":"/p/.nestrel/worktrees/t1","branch":"nestrel/t1","taskId":"t1","prompt":"fix \"the\" bug","status":"done",)"
        R"("testsPassed":true,"base":"main","filesChanged":3,"insertions":40,"deletions":2,"testFiles":1,)"
        R"("commits":[{"sha":"abc1234","subject":"Fix it","time":1718000000},{"sha":"def5678","subject":"Add test","time":-1}],)"
        R"("lastActivity":1718000100,"dirty":true,"conflicts":false})");

    // No task id, no test outcome, no commits of its own: the keys stay, as null and [].
    expect_forms(WorktreeSummary {},
        R"({"path":"","branch":"","taskId":null,"prompt":"","status":"","testsPassed":null,"base":"","filesChanged":0,)"
        R"("insertions":0,"deletions":0,"testFiles":0,"commits":[],"lastActivity":0,"dirty":false,"conflicts":false})",
        "{\n  \"path\": \"\",\n  \"branch\": \"\",\n  \"taskId\": null,\n  \"prompt\": \"\",\n  \"status\": \"\",\n  "
        "\"testsPassed\": null,\n"
        "  \"base\": \"\",\n  \"filesChanged\": 0,\n  \"insertions\": 0,\n  \"deletions\": 0,\n  \"testFiles\": 0,\n  "
        "\"commits\": [],\n"
        "  \"lastActivity\": 0,\n  \"dirty\": false,\n  \"conflicts\": false\n}");
}

TEST(WorktreeResults, ListsAndBranches)
{
    EXPECT_EQ(json::to_compact(std::vector<WorktreeSummary> {}), "[]");
    EXPECT_EQ(json::to_compact(std::vector<WorktreeRef> {}), "[]");
    // The second element is a default WorktreeRef: it is written with both keys and empty strings,
    // not as null or {}.
    expect_forms(std::vector<WorktreeRef> { { "/p/w/a", "nestrel/a" }, {} }, R"([{"path":"/p/w/a","branch":"nestrel/a"},{"path":"","branch":""}])",
        "[\n  {\n    \"path\": \"/p/w/a\",\n    \"branch\": \"nestrel/a\"\n  },\n  {\n    \"path\": \"\",\n    "
        "\"branch\": \"\"\n  }\n]");

    expect_forms(BranchList {}, R"({"current":null,"branches":[],"changes":[],"blocked":null})",
        "{\n  \"current\": null,\n  \"branches\": [],\n  \"changes\": [],\n  \"blocked\": null\n}");
    // The space before M in the first change belongs to the value, so neither the writer nor the
    // reader may trim it.
    expect_forms(BranchList { "main", { "main", "dev" }, { " M src/a.rs", "?? new.txt" }, "Commit or stash your changes first." },
        R"({"current":"main","branches":["main","dev"],"changes":[" M src/a.rs","?? new.txt"],"blocked":"Commit or stash your changes first."})");
}

TEST(WorktreeResults, ReadinessIsTheBareWord)
{
    struct Case {
        RepoReadiness readiness;
        std::string_view text;
    };
    // NotRepo is spelled with a hyphen, so the word cannot be had by lowercasing the enumerator's
    // name.
    Case const cases[] = {
        { RepoReadiness::Ready, R"({"readiness":"ready","untracked":0})" },
        { RepoReadiness::Unborn, R"({"readiness":"unborn","untracked":0})" },
        { RepoReadiness::NotRepo, R"({"readiness":"not-repo","untracked":0})" },
        { RepoReadiness::Nested, R"({"readiness":"nested","untracked":0})" },
    };
    for (auto const& c : cases)
        expect_forms(RepoState { c.readiness, 0 }, c.text);
    // 18446744073709551615 is 2^64 - 1. Passing it through a double would round it to 2^64, so the
    // count has to be written and read as an integer.
    expect_forms(RepoState { RepoReadiness::NotRepo, 18446744073709551615u }, R"({"readiness":"not-repo","untracked":18446744073709551615})",
        "{\n  \"readiness\": \"not-repo\",\n  \"untracked\": 18446744073709551615\n}");
    // The underscore spelling is close but not accepted. Column 10 is the closing quote: 8
    // characters plus 2 quotes.
    EXPECT_EQ(text_outcome<RepoReadiness>(R"("not_repo")"),
        "unknown variant `not_repo`, expected one of `ready`, `unborn`, `not-repo`, `nested` at line 1 column 10");
}

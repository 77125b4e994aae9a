// The small fixed rules of hygiene: the records' JSON forms, the reason tests, the plan order, the
// settings with their defaults, the size texts and the budget, and the readers of git's listings.

#include "hygiene/env_origins.h"
#include "hygiene/hygiene_settings.h"
#include "hygiene/reasons.h"
#include "hygiene/rule_sets.h"
#include "hygiene/worktree_facts.h"
#include "support/temp_folder.h"
#include "json/record.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace ostley;
using namespace ostley::hygiene;
namespace fs = std::filesystem;

// Compares whole JSON texts, so a renamed key, a changed order or an added space fails the test.
TEST(HygieneRecords, WrittenCompactInTheirKeyOrder)
{
    // A default plan writes its empty lists as [] and its unknown free space as null, while the
    // byte counts are plain zeros. Unknown and zero thus stay apart for the reader.
    CleanupPlan empty;
    EXPECT_EQ(json::to_compact(empty),
        R"({"items":[],"kept":[],"advice":[],"budget":{"project_bytes":0,"project_budget_bytes":0,"global_bytes":0,"global_budget_bytes":0,)"
        R"("free_bytes":null,"free_warn_bytes":0,"project_over":false,"global_over":false,"low_free":false,"warnings":[]},"busy":false})");
    // The item also carries a check list and a last number, 5, and neither appears in the JSON.
    EXPECT_EQ(
        json::to_compact(CleanupItem { "prune", "/p/.nestrel/worktrees/a", 0, "gone", { { "managed", true } }, 5 }),
        R"({"kind":"prune","path":"/p/.nestrel/worktrees/a","bytes":0,"reason":"gone"})");
    EXPECT_EQ(json::to_compact(CleanupAdvice { "/h/.npm/_cacache", std::nullopt, "npm" }),
        R"({"path":"/h/.npm/_cacache","bytes":null,"why":"npm"})");
    // Reasons are written as their snake_case codes, in the order in which they were listed.
    EXPECT_EQ(json::to_compact(RemoveOutcome {
                  "/p/w", false, { HygieneReason::NoProcessCwd, HygieneReason::UserConfirmed }, std::nullopt }),
        R"({"path":"/p/w","removed":false,"failed":["no_process_cwd","user_confirmed"],"error":null})");
    EXPECT_EQ(json::to_compact(ArchiveOutcome {
                  "/p/w", "nestrel/w", { HygieneReason::Merged }, std::nullopt, "another clean-up is running" }),
        R"({"path":"/p/w","branch":"nestrel/w","failed":["merged"],"archive":null,"error":"another clean-up is running"})");
    // The numbers of this record are floating point, so whole values are written with a decimal
    // part: 1 becomes 1.0.
    EXPECT_EQ(json::to_compact(LastRunSummary { 1, 2.5, 3, 4, -1, 0, 7, "r1", "done" }),
        R"({"archived":1.0,"at":2.5,"bytes_after":3.0,"bytes_before":4.0,"delta":-1.0,"kept":0.0,"removed":7.0,"run_id":"r1","state":"done"})");
    // A list nobody has filled is written as [], not as null.
    EXPECT_EQ(json::to_compact(CleanupRunResult {}.removed), "[]");
}

// Starts from a worktree that passes the main tests and changes it slightly in each case. Every
// reason is asked twice, once for removing the worktree and once for clearing its cache, because
// the cache test is more lenient in several places.
TEST(Reasons, TestsOverFacts)
{
    WorktreeFacts finished;
    finished.managed = true;
    finished.merged = true;
    finished.age_days = 15;
    finished.process_cwd = Tri::No;
    struct Case {
        char const* what;
        std::function<void(WorktreeFacts&)> change;
        HygieneReason reason;
        bool removal;
        bool cache;
    };
    // Missing knowledge counts as a failure: an unknown process or an unknown age fails both
    // tests. Untracked lock files fail Clean for a removal but pass for the cache, while a tracked
    // change fails both. A worktree that is archived but not merged satisfies Merged for the cache
    // only.
    Case const cases[] = {
        { "finished", [](auto&) {}, HygieneReason::Merged, true, true },
        { "archived only",
            [](auto& f) {
                f.merged = false;
                f.archived = true;
            },
            HygieneReason::Merged, false, true },
        { "merge record",
            [](auto& f) {
                f.merged = false;
                f.merge_recorded = true;
            },
            HygieneReason::Merged, true, true },
        { "lock files",
            [](auto& f) {
                f.untracked = true;
                f.untracked_lock_files_only = true;
            },
            HygieneReason::Clean, false, true },
        { "tracked change", [](auto& f) { f.tracked_changes = true; }, HygieneReason::Clean, false, false },
        { "process unknown", [](auto& f) { f.process_cwd = Tri::Unknown; }, HygieneReason::NoProcessCwd, false, false },
        { "process inside", [](auto& f) { f.process_cwd = Tri::Yes; }, HygieneReason::NoProcessCwd, false, false },
        { "age equal to limit", [](auto& f) { f.age_days = 14; }, HygieneReason::OldEnough, false, true },
        { "age unknown", [](auto& f) { f.age_days.reset(); }, HygieneReason::OldEnough, false, false },
        { "main", [](auto& f) { f.is_main = true; }, HygieneReason::NotMain, false, false },
        { "no proof", [](auto&) {}, HygieneReason::Archived, false, true },
        { "proof", [](auto& f) { f.archive_proof = true; }, HygieneReason::Archived, true, true },
        { "not confirmed", [](auto&) {}, HygieneReason::UserConfirmed, false, true },
    };
    for (auto const& c : cases) {
        // Each case works on its own copy, so one change does not leak into the next.
        auto facts = finished;
        c.change(facts);
        // The age must exceed the limit. With 14 days the removal limit of 14 is not passed, but
        // the cache limit of 1.0 is.
        EXPECT_EQ(removal_test(c.reason, facts, 14), c.removal) << c.what;
        EXPECT_EQ(cache_test(c.reason, facts, 1.0), c.cache) << c.what;
    }
    // Without a limit OldEnough fails, even though this worktree is 15 days old.
    EXPECT_FALSE(removal_test(HygieneReason::OldEnough, finished, std::nullopt));
}

// Each check kind asks its own set of reasons and reports all that failed, not only the first.
TEST(Reasons, CheckKindsRefuseWithTheirFailedCodesInOrder)
{
    WorktreeTarget target { "/p", "/p" };
    WorktreeFacts main_folder;
    main_folder.is_main = true;
    // Stage fails here on managed and not_main alone. No age was set, yet old_enough is absent
    // from the text, so this kind does not ask for it.
    auto staged = evaluate_rule_set(target, main_folder, CheckKind::Stage, 0);
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().text(), "/p is not safe to remove: managed, not_main");

    WorktreeFacts facts;
    facts.managed = true;
    facts.age_days = 30;
    facts.process_cwd = Tri::Unknown;
    // Being managed and 30 days old against a limit of 14 passes. The unknown process, the missing
    // archive proof and the missing confirmation remain, in that order.
    auto archived = evaluate_rule_set(target, facts, CheckKind::RemoveArchived, 14);
    ASSERT_FALSE(archived);
    EXPECT_EQ(failed_words(archived.error().failed), "no_process_cwd, archived, user_confirmed");
    facts.merge_recorded = true;
    // A merge record is enough for this kind. The process is still unknown and nobody has
    // confirmed, so its rule set asks for neither.
    EXPECT_TRUE(evaluate_rule_set(target, facts, CheckKind::RemoveMerged, 0));
}

// The paths are single letters, so the sorted order can be read as one word.
TEST(Reasons, PlanOrderAndFailedText)
{
    std::vector<CleanupItem> items {
        { "other", "a", 0, "", {}, 1 },
        { "video", "b", 0, "", {}, 1 },
        { "tmp", "c", 0, "", {}, 9 },
        { "worktree", "d", 0, "", {}, 5 },
        { "frames", "e", 0, "", {}, 2 },
        { "prune", "f", 0, "", {}, 0 },
        { "cache", "g", 0, "", {}, 5 },
    };
    sort_into_plan_order(items);
    std::string order;
    for (auto const& item : items)
        order += item.path;
    // By kind this reads prune, worktree, cache, frames, tmp, video, other. The items' last
    // numbers then run 0, 5, 5, 2, 9, 1, 1, so the kind outweighs them.
    EXPECT_EQ(order, "fdgecba");
    EXPECT_EQ(category_rank("Video"), 3);
    // Only failed checks are named, joined by a comma and a space; when all pass the text is
    // empty.
    EXPECT_EQ(
        failed_codes_text({ { "managed", true }, { "clean", false }, { "old_enough", false } }), "clean, old_enough");
    EXPECT_EQ(failed_codes_text({ { "managed", true } }), "");
}

// A bad value falls back to the default for its own key, and a file that is not a JSON object
// gives defaults throughout, so reading settings does not fail.
TEST(HygieneSettings, ReadWithDefaults)
{
    struct Case {
        char const* file;
        double project_gb;
        std::uint32_t days;
    };
    // Fractions of a day are cut off, so 30.9 gives 30 and 0.5 gives 0. Too large a number is held
    // at the 32-bit maximum, and a negative one falls back to 14. For project_gb a zero or a
    // string is refused in favour of 20.
    Case const cases[] = {
        { nullptr, 20.0, 14 },
        { R"({"project_gb":"5"})", 20.0, 14 },
        { R"({"project_gb":0})", 20.0, 14 },
        { R"({"project_gb":5,"worktree_age_days":30.9})", 5.0, 30 },
        { R"({"worktree_age_days":0.5})", 20.0, 0 },
        { R"({"worktree_age_days":1e12})", 20.0, 4'294'967'295u },
        { R"({"worktree_age_days":-1})", 20.0, 14 },
        { R"([1,2])", 20.0, 14 },
        { R"({"project_gb":)", 20.0, 14 },
    };
    for (auto const& c : cases) {
        TempFolder home;
        // A null text means that no settings file is written at all, which is different from a
        // file with bad contents.
        if (c.file) {
            fs::create_directories(home.path() / ".nestrel");
            std::ofstream(home.path() / ".nestrel/hygiene.json") << c.file;
        }
        auto settings = read_hygiene_settings(home.path());
        EXPECT_EQ(settings.project_gb, c.project_gb) << (c.file ? c.file : "none");
        EXPECT_EQ(settings.worktree_age_days, c.days) << (c.file ? c.file : "none");
        // None of the files sets these two, so they keep their defaults whatever happens to the
        // other keys.
        EXPECT_EQ(settings.global_gb, 60.0);
        EXPECT_EQ(settings.free_warn_gb, 10.0);
    }
}

// Sizes use decimal units, with 1000 bytes to the KB. KB and MB are whole numbers and GB has one
// decimal.
TEST(HygieneSettings, SizeTexts)
{
    // The unit is chosen before rounding, so 999,999,999 bytes is still below a GB and reads "1000
    // MB". In the GB range an exact half goes to the even digit: 1.25 gives 1.2 and 1.75 gives
    // 1.8.
    std::pair<std::uint64_t, char const*> const sizes[] = {
        { 999, "999 B" },
        { 1000, "1 KB" },
        { 1499, "1 KB" },
        { 1500, "2 KB" },
        { 999'500, "1000 KB" },
        { 999'999'999, "1000 MB" },
        { 1'000'000'000, "1.0 GB" },
        { 1'250'000'000, "1.2 GB" },
        { 1'750'000'000, "1.8 GB" },
        { 23'456'789'012, "23.5 GB" },
    };
    for (auto const& [bytes, text] : sizes)
        EXPECT_EQ(human_size(bytes), text) << bytes;
    EXPECT_EQ(gb_text(20), "20");
    EXPECT_EQ(gb_text(12.5), "12.5");
    // Unlike human_size, gb_text rounds this half up, from 12.25 to 12.3. A decimal of zero is
    // dropped, so 12.04 reads "12".
    EXPECT_EQ(gb_text(12.25), "12.3");
    EXPECT_EQ(gb_text(12.04), "12");
    // A product too large for 64 bits is held at the maximum rather than wrapping round to a small
    // budget.
    EXPECT_EQ(gb_to_bytes(1e30), UINT64_MAX);
    EXPECT_EQ(free_space_warning(5'000'000'000, {}), "Low disk space: 5.0 GB free (under 10 GB)");
    // Unknown free space gives no warning, since it is not the same as having none left.
    EXPECT_EQ(free_space_warning(std::nullopt, {}), std::nullopt);
}

// The three folders hold 10, 100 and 1000 bytes. The project is passed both as the current one and
// in the list, and the other folder is listed twice, the second time with a trailing slash.
TEST(HygieneSettings, BudgetCountsEachFolderOnce)
{
    TempFolder home;
    TempFolder project;
    TempFolder other;
    auto fill = [](fs::path const& folder, std::size_t bytes) {
        fs::create_directories(folder / ".nestrel");
        std::ofstream(folder / ".nestrel/data", std::ios::binary) << std::string(bytes, 'x');
    };
    fill(home.path(), 10);
    fill(project.path(), 100);
    fill(other.path(), 1000);
    HygieneSettings settings;
    settings.project_gb = 100e-9; // exactly 100 bytes
    settings.global_gb = 1000e-9;
    auto budget
        = disk_budget(project.path(), { project.path().string(), other.path().string(), other.path().string() + "/" },
            home.path(), settings, std::nullopt);
    EXPECT_EQ(budget.project_bytes, 100u);
    // 10 + 100 + 1000 = 1110: home counts although it is not in the list, and the slash does not
    // make a second folder. That exceeds the global budget of 1000 bytes.
    EXPECT_EQ(budget.global_bytes, 1110u);
    EXPECT_FALSE(budget.project_over) << "equal is not over";
    EXPECT_TRUE(budget.global_over);
    ASSERT_EQ(budget.warnings.size(), 1u);
    // 1110 bytes round to 1 KB, and a budget of 0.000001 GB rounds to 0 in the text. The
    // comparison itself uses bytes, so the rounding does not affect it.
    EXPECT_EQ(budget.warnings[0], "Vemra data on this machine uses 1 KB of its 0 GB budget");
    EXPECT_EQ(budget.free_bytes, std::nullopt);
    EXPECT_FALSE(budget.low_free);
}

// Reads the text of git worktree list --porcelain, where blank lines separate the records and the
// first one is the main worktree.
TEST(WorktreeFacts, PorcelainListings)
{
    auto listing
        = "worktree /p\nHEAD 1\nbranch refs/heads/main\n\n"
          "worktree /p/.nestrel/worktrees/a\nHEAD 2\nbranch refs/heads/refs/heads/nestrel/a\n\n"
          "worktree /p/.nestrel/worktrees/b\nHEAD 3\ndetached\nprunable gitdir file points to non-existent location\n\n"
          "worktree /p/.nestrel/worktrees/c\nHEAD 4\nlocked\nprunable gone\n";
    auto entries = parse_worktree_list(listing);
    // Four records give three entries, because the main worktree is left out.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].path, "/p/.nestrel/worktrees/a");
    // The prefix refs/heads/ is stripped repeatedly, so the doubled one in the listing still
    // leaves nestrel/a.
    EXPECT_EQ(entries[0].branch, "nestrel/a");
    EXPECT_EQ(entries[1].branch, "(detached)");
    // Both b and c are marked prunable, but c is also locked and therefore left out.
    EXPECT_EQ(parse_prunable_worktrees(listing), std::vector<std::string> { "/p/.nestrel/worktrees/b" });
    EXPECT_TRUE(parse_worktree_list("worktree /p\nHEAD 1\n").empty());
}

// An archive key has to be usable inside a ref name, and a ref must be matched back to exactly one
// key.
TEST(WorktreeFacts, ArchiveKeysAndRefNames)
{
    // Each unsuitable character becomes one dash, so the space and the # before 12 give two.
    // Slashes stay, but empty parts between them are dropped. An empty name becomes worktree, and
    // é gives one dash although it takes two bytes in UTF-8.
    EXPECT_EQ(archive_key("nestrel/Fix login #12"), "nestrel/Fix-login--12");
    EXPECT_EQ(archive_key("a//b/"), "a/b");
    EXPECT_EQ(archive_key(""), "worktree");
    EXPECT_EQ(archive_key("é"), "-");
    struct Case {
        char const* name;
        bool belongs;
    };
    // After the key must come a dash, a date and optionally a dash with a number. A bare trailing
    // dash or a letter after the date is refused, and so is kk, which merely begins with the same
    // letter as k.
    Case const cases[] = {
        { "refs/vemra/archive/k-2026-01-31", true },
        { "refs/vemra/archive/k-2026-01-31-2", true },
        { "refs/vemra/archive/k-2026-01-31-17", true },
        { "refs/vemra/archive/k-2026-01-31-", false },
        { "refs/vemra/archive/k-2026-01-31x", false },
        { "refs/vemra/archive/kk-2026-01-31", false },
        { "refs/heads/k-2026-01-31", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(is_archive_ref_of(c.name, "k"), c.belongs) << c.name;
}

// An origin is the scheme, host and port, so paths and queries are cut off and quotes and a
// leading export are removed. Comment lines, other schemes, addresses without a host and lines
// without an equals sign yield nothing.
TEST(EnvOrigins, WebOriginsOfExampleFiles)
{
    auto origins = env_example_origins("export API_URL=\"https://api.example.com:8443/v1?x=1\"\n"
                                       "# COMMENTED=https://no.example\n"
                                       "FTP=ftp://files.example\n"
                                       "PLAIN=hello\n"
                                       "EMPTY=https:///path\n"
                                       "no equals sign\n"
                                       "SINGLE='http://localhost:3000'\n"
                                       "API_URL=https://api.example.com:8443/other\n"
                                       "API_URL=https://backup.example.com\n");
    // Results keep the order of the lines. The second API_URL line has the same origin as the
    // first and is dropped as a duplicate, while the third has another host and stays under the
    // same name.
    std::vector<EnvOrigin> expected {
        { "API_URL", "https://api.example.com:8443" },
        { "SINGLE", "http://localhost:3000" },
        { "API_URL", "https://backup.example.com" },
    };
    EXPECT_EQ(origins, expected);
}

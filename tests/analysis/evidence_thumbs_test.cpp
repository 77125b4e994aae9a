/*
 * Checks how the screenshots named by a flow's evidence records become data URLs. Each test writes
 * small JSON records below one flow folder, asks list_evidence_screenshots for certain evidence
 * ids, and reads from the ids returned which records were used. Unusable records are passed over
 * in silence, whereas a bad flow id or a symlink on the way to the folder makes the call fail.
 */
#include "analysis/evidence_thumbs.h"
#include "commands/dispatcher.h"
#include "support/app_shell.h"

#include "analysis/tree_fixture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

using namespace ostley;
using namespace ostley::analysis;
namespace fs = std::filesystem;

namespace {

// The "f1" in this path is the flow id the tests pass in, so the two must change together.
std::string const loop = ".nestrel/evidence/f1/ui/loop";

// The screenshot path is put into the JSON as it is, without escaping, so it must not hold quotes
// or backslashes.
void record(fs::path const& root, std::string const& file, std::string const& id, std::string const& screenshot)
{
    fixture::write_file(root, loop + "/" + file, fmt::format(R"({{"evidence_id":"{}","screenshot":"{}"}})", id, screenshot));
}

std::vector<std::string> ids_of(Result<std::vector<EvidenceThumb>> const& result)
{
    std::vector<std::string> ids;
    for (auto const& thumb : result.value())
        ids.push_back(thumb.evidence_id);
    return ids;
}

}

TEST(EvidenceThumbs, RecordsInNameOrderFirstWins)
{
    TempFolder project;
    auto root = project.path();
    fixture::write_file(root, "shots/a.png", "\x89PNG");
    fixture::write_file(root, "shots/notes.txt", "text");
    TempFolder outside;
    fixture::write_file(outside.path(), "o.png", "\x89PNG");
    record(root, "b.json", "e2", "shots/a.png");
    record(root, "a.json", "e1", (root / "shots/a.png").string());
    record(root, "c.json", "e1", "shots/a.png"); // a repeat: the first in name order stands
    record(root, "d.json", "e3", (outside.path() / "o.png").string());
    record(root, "e.json", "e4", "shots/notes.txt");
    record(root, "f.json", "unwanted", "shots/a.png");
    fixture::write_file(root, loop + "/g.json", "not json");
    fixture::make_folder(root, loop + "/x.json");
    fixture::make_link(root, loop + "/y.json", root / loop / "b.json");

    // e3 is left out because its image lies outside the project, e4 because its file is no image,
    // and e5 because no record has it. The absolute path of e1 is accepted, as it points inside
    // the project.
    auto found = list_evidence_screenshots(root.string(), "f1", { "e1", "e2", "e3", "e4", "e5" });
    EXPECT_EQ(ids_of(found), (std::vector<std::string> { "e1", "e2" }));
    // The four bytes 89 50 4E 47 of the file, in base64.
    EXPECT_EQ(found->front().data_url, "data:image/png;base64,iVBORw==");

    EXPECT_TRUE(list_evidence_screenshots(root.string(), "f2", { "e1" })->empty()); // no folder
    for (auto const* bad : { "..", "a/b", "a b", "" })
        EXPECT_EQ(list_evidence_screenshots(root.string(), bad, {}).error().message, fmt::format("invalid flow id: {}", bad));
}

TEST(EvidenceThumbs, LimitsAndLinks)
{
    TempFolder project;
    auto root = project.path();
    fixture::write_file(root, "s.png", "\x89PNG");
    std::vector<std::string> wanted;
    // Padding to three digits makes name order equal number order, which both limits below rely
    // on. 70 ids are wanted, so the cap of 64 thumbnails is what stops the first call.
    for (int i = 0; i < 250; ++i) {
        record(root, fmt::format("r{:03}.json", i), fmt::format("e{}", i), "s.png");
        if (i < 70)
            wanted.push_back(fmt::format("e{}", i));
    }
    EXPECT_EQ(list_evidence_screenshots(root.string(), "f1", wanted)->size(), 64u);
    // e199 is in the 200th record and e200 in the 201st; only the first is found although just two
    // are asked for, so the number of records read is limited too.
    wanted = { "e199", "e200" };
    EXPECT_EQ(ids_of(list_evidence_screenshots(root.string(), "f1", wanted)), (std::vector<std::string> { "e199" }));

    TempFolder other;
    // The records stay complete and readable through the link, so the refusal comes from the link
    // alone and not from missing data.
    fs::rename(root / ".nestrel/evidence", other.path() / "evidence");
    fixture::make_link(root, ".nestrel/evidence", other.path() / "evidence");
    EXPECT_EQ(list_evidence_screenshots(root.string(), "f1", wanted).error().message,
        "refused: .nestrel/evidence/f1/ui/loop goes through a symlink or is not a directory");

    AppShell shell;
    TempFolder bare;
    auto answer = commands::run_now(
        shell, "ui_evidence_thumbnails", fmt::format(R"({{"cwd":"{}","flowId":"f9","ids":["x"]}})", bare.path().string()));
    EXPECT_EQ(*answer, "[]");
}

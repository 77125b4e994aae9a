#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "json/json.h"
#include "support/temp_folder.h"
#include "worktrees/review_ledger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace ostley;
using namespace ostley::worktrees;

namespace {

namespace fs = std::filesystem;

class LedgerTest : public ::testing::Test {
protected:
    fs::path quality() const { return project.path() / ".nestrel/quality"; }

    void write(std::string const& name, std::string const& text) const
    {
        fs::create_directories(quality());
        std::ofstream(quality() / name, std::ios::binary) << text;
    }

    std::vector<std::string> ids() const
    {
        std::vector<std::string> ids;
        for (auto const& record : read_review_ledger(project.path().string())) {
            auto const* id = record.find("id");
            ids.push_back(id && id->is_string() ? id->as_string() : json::write_compact(record));
        }
        return ids;
    }

    static std::string records(std::string const& prefix, int count)
    {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += fmt::format("{{\"entry\":\"record\",\"id\":\"{}{}\"}}\n", prefix, i);
        return text;
    }

    TempFolder project;
};

}

TEST(LedgerLines, OnlyObjectsWhoseEntryIsRecord)
{
    std::vector<json::Value> kept;
    collect_ledger_records(kept,
        "{\"entry\":\"record\",\"id\":\"e1\"}\n{\"entry\":\"finding\",\"id\":\"e2\"}\n{\"id\":\"e3\"}\n[1,2]\n"
        "{\"entry\":[\"record\"]}\nplain text\n\n   {\"entry\":\"record\",\"id\":\"e4\"}  \r\n{\"entry\":\"record\",\"id\":\"cut");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(json::write_compact(kept[0]), R"({"entry":"record","id":"e1"})");
    EXPECT_EQ(json::write_compact(kept[1]), R"({"entry":"record","id":"e4"})");
}

TEST_F(LedgerTest, FilesByNameWithinTheirLimits)
{
    EXPECT_TRUE(ids().empty());
    write("b.jsonl", records("b", 1));
    write("a.jsonl", R"({"id":"a0","entry":"record","at":1})" "\n");
    write("C.JSONL", records("caps", 1));
    write(".jsonl", records("dot", 1));
    write("notes.jsonl.bak", records("bak", 1));
    fs::create_directories(quality() / "folder.jsonl");
    std::ofstream(quality() / "folder.jsonl/x.jsonl") << records("inner", 1);
    write("bad-utf8.jsonl", records("bad", 1) + "\xff\n");
    fs::create_symlink(quality() / "b.jsonl", quality() / "c-link.jsonl");
    ::mkfifo((quality() / "d-fifo.jsonl").c_str(), 0600);
    EXPECT_EQ(ids(), (std::vector<std::string> { "a0", "b0" }));
    // Keys come back in ascending order.
    EXPECT_EQ(json::write_compact(read_review_ledger(project.path().string()).at(0)), R"({"at":1,"entry":"record","id":"a0"})");

    // Exactly 4 MiB is read; one byte more and the whole file is passed over.
    std::string exact = records("e", 1);
    exact += std::string(4'194'304 - exact.size() - 1, ' ') + "\n";
    write("e.jsonl", exact);
    std::string over = records("f", 1);
    over += std::string(4'194'305 - over.size() - 1, ' ') + "\n";
    write("f.jsonl", over);
    EXPECT_EQ(ids(), (std::vector<std::string> { "a0", "b0", "e0" }));
}

TEST_F(LedgerTest, LinkedFoldersMakeTheLedgerAbsent)
{
    TempFolder elsewhere;
    fs::create_directories(elsewhere.path() / "quality");
    std::ofstream(elsewhere.path() / "quality/a.jsonl") << records("x", 1);
    fs::create_symlink(elsewhere.path(), project.path() / ".nestrel");
    EXPECT_TRUE(ids().empty());
    fs::remove(project.path() / ".nestrel");
    fs::create_directories(project.path() / ".nestrel");
    fs::create_symlink(elsewhere.path() / "quality", quality());
    EXPECT_TRUE(ids().empty());
}

TEST_F(LedgerTest, AtMostTwoHundredFilesAndFiveThousandRecords)
{
    for (int i = 0; i < 201; ++i)
        write(fmt::format("f{:03}.jsonl", i), records(fmt::format("f{:03}-", i), 1));
    auto all = ids();
    ASSERT_EQ(all.size(), 200u);
    EXPECT_EQ(all.back(), "f199-0");
    fs::remove_all(quality());

    write("a.jsonl", records("a", 3000));
    write("b.jsonl", records("b", 3000));
    write("c.jsonl", "{\"entry\":\"record\",\"id\":\"c0\"}\n");
    all = ids();
    ASSERT_EQ(all.size(), 5000u);
    EXPECT_EQ(all[2999], "a2999");
    EXPECT_EQ(all[3000], "b0");
    EXPECT_EQ(all.back(), "b1999");

    fs::remove_all(quality());
    write("a.jsonl", records("a", 5000));
    write("b.jsonl", records("b", 1));
    all = ids();
    ASSERT_EQ(all.size(), 5000u);
    EXPECT_EQ(all.back(), "a4999");
}

TEST_F(LedgerTest, AnswersThroughTheDispatcher)
{
    write("a.jsonl", R"({"entry":"record","id":"r1"})" "\n");
    AppShell shell;
    auto reply = commands::run_now(shell, "review_ledger", json::write_compact(json::Value(json::Object { { "cwd", project.path().string() } })));
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, R"([{"entry":"record","id":"r1"}])");
    reply = commands::run_now(shell, "review_ledger", R"({"cwd":"/no/such/folder"})");
    EXPECT_EQ(reply, "[]");
}

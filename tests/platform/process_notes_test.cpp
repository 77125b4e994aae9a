// The notes that name a process by its id and start time: which notes name a process, when a noted
// process still runs, and that only the program's own notes are read from its folder.

#include "platform/process_notes.h"

#include "json/reader.h"
#include "json/writer.h"
#include "platform/process.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>

using namespace ostley;
using namespace ostley::platform;
namespace fs = std::filesystem;

// Each refused note breaks one rule: the id must be a whole number from 1 to 2147483647, and the
// start time must be present and whole. A start time of 0 is accepted.
TEST(ProcessNotes, ANoteNamesAProcessOnlyWithAnIdAProcessCanHaveAndAStartTime)
{
    struct Case {
        char const* note;
        std::optional<std::pair<int, std::uint64_t>> named;
    } const cases[] = {
        { R"({"pid":4242,"start":987})", std::pair { 4242, 987u } },
        { R"({"pid":2147483647,"start":0})", std::pair { 2147483647, 0u } },
        { R"({"pid":0,"start":987})", std::nullopt },
        { R"({"pid":2147483648,"start":987})", std::nullopt }, // would wrap to another process's id
        { R"({"pid":4294967297,"start":987})", std::nullopt },
        { R"({"pid":-5,"start":987})", std::nullopt },
        { R"({"pid":"4242","start":987})", std::nullopt },
        { R"({"pid":4242,"start":98.5})", std::nullopt },
        { R"({"pid":4242})", std::nullopt },
    };
    for (auto const& c : cases) {
        auto named = noted_process(json::parse(c.note).value(), "pid", "start");
        // Stops at a mismatch, since the checks below dereference c.named and need both sides to
        // hold a value.
        ASSERT_EQ(named.has_value(), c.named.has_value()) << c.note;
        if (named) {
            EXPECT_EQ(named->pid, c.named->first) << c.note;
            EXPECT_EQ(named->start_time, c.named->second) << c.note;
        }
    }
}

TEST(ProcessNotes, ANotedProcessLivesOnlyWithItsOwnStartTime)
{
    auto self = this_process_noted().value();
    EXPECT_TRUE(process_lives(self));
    EXPECT_FALSE(process_lives({ self.pid, *self.start_time + 1 })) << "another process that got the id";
    // Without a start time nothing tells this process from a later one with the same id, so the
    // answer is no, even though the process is running. kill_process_tree takes the same missing
    // time as permission to go ahead.
    EXPECT_FALSE(process_lives({ self.pid, std::nullopt }));

    SpawnSpec spec { .program = "true" };
    // The program is a bare name looked up on the child's own PATH, so the child needs our
    // environment to be found.
    spec.env = current_environment();
    auto child = spawn(spec).value();
    // Taken while the child has not been waited for. Once wait has reaped it, the id may pass to
    // another process, and the noted start time is what still tells them apart.
    auto ended = child.id();
    ASSERT_TRUE(ended.start_time);
    ASSERT_EQ(child.wait().value(), 0);
    EXPECT_FALSE(process_lives(ended));

    // Round trip: what note_process writes under two chosen keys, noted_process must read back
    // unchanged under the same keys.
    auto note = json::Value::object();
    note_process(note, "owner_pid", "owner_start", self);
    auto read = noted_process(note, "owner_pid", "owner_start").value();
    EXPECT_EQ(read.pid, self.pid);
    EXPECT_EQ(read.start_time, self.start_time);
}

TEST(ProcessNotes, OnlyTheProgramsOwnNotesAreReadAndTheFolderIsNotReachedThroughALink)
{
    TempFolder home;
    ScopedEnv use_home("HOME", home.path().string());
    // The temporary home is still empty, so opening without leave to create has to fail; the next
    // call makes the whole chain of folders.
    EXPECT_FALSE(ProcessNotes::open(".nestrel/ostley/servers", CreateMissing::No));
    auto notes = ProcessNotes::open(".nestrel/ostley/servers", CreateMissing::Yes).value();
    auto folder = home.path() / ".nestrel/ostley/servers";
    ASSERT_TRUE(fs::is_directory(folder));

    ASSERT_TRUE(notes.write("1.json", json::parse(R"({"pid":1,"start":2})").value()));
    ASSERT_TRUE(notes.write("2.json", json::parse(R"({"pid":2,"start":3})").value()));
    // From here on each file has one reason to be left out: this one has a valid note but the
    // wrong extension, the next is an array and not an object, and the third is cut short.
    std::ofstream(folder / "3.txt") << R"({"pid":3,"start":4})";
    std::ofstream(folder / "4.json") << R"([4,5])";
    std::ofstream(folder / "5.json") << R"({"pid":5,)";
    // Trailing spaces are legal JSON, so the note itself is valid and only its size, over 70 KiB,
    // can keep it out.
    std::ofstream(folder / "6.json") << R"({"pid":6,"start":7})" << std::string(70 * 1024, ' ');
    std::ofstream(home.path() / "elsewhere.json") << R"({"pid":7,"start":8})";
    // The target holds a valid note, so it is left out only for being reached through a link.
    fs::create_symlink(home.path() / "elsewhere.json", folder / "7.json");
    // A FIFO without a writer blocks a plain open for reading, so read_all would hang here if it
    // opened the file that way.
    ASSERT_EQ(::mkfifo((folder / "8.json").c_str(), 0600), 0);

    std::map<std::string, std::string> read;
    for (auto const& [name, note] : notes.read_all())
        read[name] = json::write_compact(note);
    // Comparing the whole map shows both that the two written notes came back and that none of the
    // six other entries did.
    EXPECT_EQ(read, (std::map<std::string, std::string> { { "1.json", R"({"pid":1,"start":2})" }, { "2.json", R"({"pid":2,"start":3})" } }));

    notes.remove("1.json");
    notes.remove("1.json"); // a missing note is no failure
    EXPECT_FALSE(fs::exists(folder / "1.json"));
    EXPECT_TRUE(fs::exists(folder / "2.json"));

    // A link planted on the way to the folder is refused: nothing is read from, or written to, where it leads.
    fs::rename(home.path() / ".nestrel", home.path() / "moved");
    // The old path still leads to the real folder with 2.json in it, so the open below can fail
    // only because of the link.
    fs::create_directory_symlink(home.path() / "moved", home.path() / ".nestrel");
    EXPECT_FALSE(ProcessNotes::open(".nestrel/ostley/servers", CreateMissing::Yes));
}

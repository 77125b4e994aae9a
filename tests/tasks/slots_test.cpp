/*
 * Exercises leases on numbered slots, each kept as a slot-N.json file in one folder, and the limit
 * on how many may be live at once. Except in the last test, settings come from settings_in, so
 * time, memory size and process start times are chosen by the test and not by the machine. Tests
 * plant files with write_lease, write_text and set_mtime_ms, then check both the returned values
 * and what is left on disk. The readdir wrapper shares two flags with the one test that makes a
 * listing fail.
 */
#include "fixtures.h"
#include "json/json.h"
#include "tasks/slots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>
#include <unistd.h>

// A listing that breaks off, as a failing disk makes one: while `break_after_slot_entry` is set, the
// listing call that follows the first "slot-" entry of any folder fails with EIO. Every other call
// of this test binary goes straight to the C library's own.
namespace {
std::atomic<bool> break_after_slot_entry { false };
// Set by readdir and not cleared there. A test has to reset it when it arms the failure, or a
// leftover true would fail the very first call.
std::atomic<bool> slot_entry_given { false };
}

// C linkage gives this the library function's symbol name, so calls to readdir resolve to it
// first.
extern "C" dirent* readdir(DIR* listing)
{
    // RTLD_NEXT finds the definition after this one. Calling readdir by name here would recurse
    // without end. The static keeps the lookup to one time.
    static auto* real = reinterpret_cast<dirent* (*)(DIR*)>(::dlsym(RTLD_NEXT, "readdir"));
    // A null result means either the end or an error, and only errno tells them apart, so it must
    // be set before returning.
    if (break_after_slot_entry && slot_entry_given) {
        errno = EIO;
        return nullptr;
    }
    dirent* entry = real(listing);
    // The entry is null at the end of a folder, so it is tested before its name is read.
    if (break_after_slot_entry && entry && std::strncmp(entry->d_name, "slot-", 5) == 0)
        slot_entry_given = true;
    return entry;
}

using namespace ostley;
using namespace ostley::tasks;

namespace {

// Milliseconds, moved on by hand. The settings hold a reference to this object, so it must outlive
// them, and a change to now is seen at the next call.
struct Clock {
    std::uint64_t now { 1'800'000'000'000 };
};

// The default memory size gives a limit of two slots, which the tests that fill the table rely on.
SlotSettings settings_in(std::filesystem::path const& folder, Clock& clock, std::uint64_t memory = 8'589'934'592)
{
    SlotSettings s;
    s.folder = folder;
    s.clock = [&clock] { return clock.now; };
    // No pid has a known start time, so a new lease gets a null pid_start_time and a planted one
    // has no running holder to keep it live.
    s.start_time = [](std::uint32_t) { return std::optional<std::string>(); };
    s.memory_bytes = memory;
    s.own_pid = 4242;
    return s;
}

// Sets access and modification time alike. For 1500 ms that is 1 second and 500,000,000
// nanoseconds.
void set_mtime_ms(std::filesystem::path const& file, std::uint64_t ms)
{
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ms / 1000);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ms % 1000) * 1'000'000;
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

// Plants a lease as another holder would leave it, replacing the slot's file if there is one.
// Generation 3 makes a later takeover visible as 4.
void write_lease(std::filesystem::path const& folder, std::uint64_t slot, std::uint64_t heartbeat, std::string nonce = std::string(32, 'a'))
{
    Lease lease;
    lease.slot = slot;
    lease.pid = 1;
    lease.nonce = std::move(nonce);
    lease.generation = 3;
    lease.heartbeat_at = heartbeat;
    lease.acquired_at = heartbeat;
    lease.holder = { "other", "x" };
    write_text(folder / fmt::format("slot-{}.json", slot), json::to_compact(lease));
}

}

TEST(Slots, TwoSlotsByDefaultAndAFreedOneIsTakenAgain)
{
    TempFolder temp;
    Clock clock;
    SlotTable table(settings_in(temp.path() / "slots", clock));
    EXPECT_TRUE(table.try_acquire("a"));
    EXPECT_TRUE(table.try_acquire("b"));
    EXPECT_FALSE(table.try_acquire("c"));
    // The lowest free number is handed out first.
    EXPECT_EQ(table.held("a")->slot, 0u);
    EXPECT_EQ(table.held("b")->slot, 1u);
    auto nonce = table.held("a")->lease.nonce;
    // Acquiring again for an id that already holds a slot succeeds even though the table is full,
    // and the unchanged nonce shows that the lease was kept.
    EXPECT_TRUE(table.try_acquire("a"));
    EXPECT_EQ(table.held("a")->lease.nonce, nonce);

    auto text = read_text(temp.path() / "slots/slot-0.json");
    // Comparing the whole text also fixes the order of the keys. The doubled braces are fmt's
    // escape for single ones.
    EXPECT_EQ(text, fmt::format(R"({{"v":1,"slot":0,"pid":4242,"pid_start_time":null,"nonce":"{}","generation":1,"heartbeat_at":{},"acquired_at":{},"holder":{{"kind":"ostley","id":"a"}}}})",
                        nonce, clock.now, clock.now));
    EXPECT_EQ(nonce.size(), 32u);

    table.release("a");
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "slots/slot-0.json"));
    EXPECT_TRUE(table.try_acquire("c"));
    EXPECT_EQ(table.held("c")->slot, 0u);
    // Nothing but the two slot files is left in the folder.
    std::size_t files = 0;
    for ([[maybe_unused]] auto const& e : std::filesystem::directory_iterator(temp.path() / "slots"))
        ++files;
    EXPECT_EQ(files, 2u);
}

TEST(Slots, StaleLeasesAreReclaimedLiveOnesRespected)
{
    TempFolder temp;
    Clock clock;
    auto s = settings_in(temp.path(), clock);
    // The edge of staleness: a heartbeat exactly 60,000 ms old still counts as live, one
    // millisecond more does not.
    write_lease(temp.path(), 0, clock.now - 60'000);
    write_lease(temp.path(), 1, clock.now - 60'001);
    EXPECT_TRUE(slot_is_live(s, 0));
    EXPECT_FALSE(slot_is_live(s, 1));
    auto held = acquire_slot_file(s, "ostley", "t");
    ASSERT_TRUE(held);
    EXPECT_EQ(held->slot, 1u);
    // Taking over a stale lease counts on from its generation, here from 3 to 4.
    EXPECT_EQ(held->lease.generation, 4u);

    // A stale lease whose holder still runs (same start time) stays live.
    write_lease(temp.path(), 2, 0);
    s.start_time = [](std::uint32_t pid) { return pid == 1 ? std::optional<std::string>("99") : std::nullopt; };
    // write_lease leaves the start time unset, so the file is read back, completed and written
    // again. Its heartbeat of 0 could not keep it live.
    auto lease = *read_lease(temp.path() / "slot-2.json");
    lease.pid_start_time = "99";
    write_text(temp.path() / "slot-2.json", json::to_compact(lease));
    EXPECT_TRUE(slot_is_live(s, 2));
}

TEST(Slots, UnreadableFileBlocksItsSlotForAMinute)
{
    TempFolder temp;
    Clock clock;
    auto s = settings_in(temp.path(), clock);
    // No heartbeat can be read from this text, so the file's modification time decides: 30 seconds
    // old blocks the slot, 61 seconds does not.
    write_text(temp.path() / "slot-0.json", "{half");
    set_mtime_ms(temp.path() / "slot-0.json", clock.now - 30'000);
    EXPECT_TRUE(slot_is_live(s, 0));
    set_mtime_ms(temp.path() / "slot-0.json", clock.now - 61'000);
    EXPECT_FALSE(slot_is_live(s, 0));
    auto held = acquire_slot_file(s, "ostley", "t");
    ASSERT_TRUE(held);
    EXPECT_EQ(held->slot, 0u);
    // There was no readable generation to continue, so counting starts at 1.
    EXPECT_EQ(held->lease.generation, 1u);
}

TEST(Slots, LimitFromMemoryOrganisationAndOverride)
{
    TempFolder temp;
    Clock clock;
    auto s = settings_in(temp.path(), clock);
    EXPECT_EQ(read_org_cap(s), 2u);
    s.memory_bytes = 17'179'869'184;
    EXPECT_EQ(read_org_cap(s), 4u);
    // The content of org_cap.json, the override if there is one, and the limit expected from both.
    struct Case {
        std::string org;
        std::optional<std::string> over;
        std::uint32_t limit;
    };
    // With memory for four, a whole number from 1 to 4 lowers the limit. Zero, negative,
    // fractional, quoted or unreadable values leave it at 4, and so does 9. The override may have
    // spaces and a plus sign, but "2x" is ignored as a whole.
    for (auto const& c : std::vector<Case> { { R"({"max_live_agents":1})", {}, 1 }, { R"({"max_live_agents":3,"x":1})", {}, 3 },
             { R"({"max_live_agents":9})", {}, 4 }, { R"({"max_live_agents":0})", {}, 4 }, { R"({"max_live_agents":-1})", {}, 4 },
             { R"({"max_live_agents":1.5})", {}, 4 }, { R"({"max_live_agents":"2"})", {}, 4 }, { "not json", {}, 4 },
             { "{}", std::string(" +1 "), 1 }, { "{}", std::string("9"), 4 }, { "{}", std::string("2x"), 4 },
             { R"({"max_live_agents":3})", std::string("2"), 2 } }) {
        write_text(temp.path() / "org_cap.json", c.org);
        s.max_live_agents = c.over;
        EXPECT_EQ(read_org_cap(s), c.limit) << c.org << " " << c.over.value_or("-");
    }
    s.memory_bytes = 8'589'934'592;
    // An override cannot raise the limit above what memory allows, so 3 still gives 2.
    s.max_live_agents = "3";
    EXPECT_EQ(read_org_cap(s), 2u);
}

TEST(Slots, LiveFileAboveTheLimitCountsButIsNeverTaken)
{
    TempFolder temp;
    Clock clock;
    auto s = settings_in(temp.path(), clock);
    write_lease(temp.path(), 5, clock.now);
    write_text(temp.path() / "slot-x.json", "{}");
    // Too large for 64 bits, so it has no slot number and is not counted, just like "x".
    write_text(temp.path() / "slot-99999999999999999999999.json", "{}");
    EXPECT_EQ(count_live_slots(s), 1u);
    auto held = acquire_slot_file(s, "ostley", "a");
    ASSERT_TRUE(held);
    EXPECT_EQ(held->slot, 0u);
    // Slot 1 has no file, yet the live slot 5 and the new slot 0 already use up the limit of two.
    EXPECT_FALSE(acquire_slot_file(s, "ostley", "b"));
    EXPECT_EQ(slot_file_number("slot-12.json"), 12u);
    EXPECT_FALSE(slot_file_number("slot-.json"));
    // Digits only: a sign is refused here, although the override accepts one.
    EXPECT_FALSE(slot_file_number("slot-+1.json"));
}

TEST(Slots, AListingThatBreaksOffGivesNoSlotRatherThanAShortCount)
{
    TempFolder temp;
    Clock clock;
    auto s = settings_in(temp.path(), clock);
    // Two live leases of an earlier, higher limit fill the machine's two slots.
    write_lease(temp.path(), 5, clock.now, std::string(32, 'b'));
    write_lease(temp.path(), 6, clock.now, std::string(32, 'c'));
    EXPECT_EQ(count_live_slots(s), 2u);
    EXPECT_FALSE(acquire_slot_file(s, "ostley", "a"));

    break_after_slot_entry = true;
    // The first slot entry must still be delivered, so that exactly one of the two leases has been
    // seen when the listing fails.
    slot_entry_given = false;
    EXPECT_FALSE(acquire_slot_file(s, "ostley", "a")) << "a listing cut short after one lease counted one";
    // Disarmed at once, because the wrapper also serves later listings.
    break_after_slot_entry = false;
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "slot-0.json"));
}

TEST(Slots, ReleaseHeartbeatAndPidLeaveOthersLeasesAlone)
{
    TempFolder temp;
    Clock clock;
    SlotTable table(settings_in(temp.path(), clock));
    ASSERT_TRUE(table.try_acquire(std::string(250, 'k')));
    auto id = std::string(250, 'k');
    // The file holds the id cut to 200 characters, while the table still finds the lease under all
    // 250, as record_pid shows below.
    EXPECT_EQ(read_lease(temp.path() / "slot-0.json")->holder.id, std::string(200, 'k'));

    clock.now += 10'000;
    table.heartbeat_round();
    EXPECT_EQ(read_lease(temp.path() / "slot-0.json")->heartbeat_at, clock.now);
    table.record_pid(id, 777);
    EXPECT_EQ(read_lease(temp.path() / "slot-0.json")->pid, 777u);

    // Another process reclaimed the slot meanwhile.
    write_lease(temp.path(), 0, clock.now, std::string(32, 'b'));
    clock.now += 10'000;
    table.heartbeat_round();
    table.record_pid(id, 1);
    auto theirs = read_lease(temp.path() / "slot-0.json");
    EXPECT_EQ(theirs->nonce, std::string(32, 'b'));
    // Still the time at which the other lease was planted, before the clock moved on. The nonce
    // tells the table that the file is no longer its own.
    EXPECT_EQ(theirs->heartbeat_at, clock.now - 10'000);
    table.release(id);
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "slot-0.json"));

    // A heartbeat never brings back a file that is gone.
    ASSERT_TRUE(table.try_acquire("z"));
    // Slot 0 is still held by the other lease, so the number is asked for and not assumed.
    auto slot = table.held("z")->slot;
    std::filesystem::remove(temp.path() / fmt::format("slot-{}.json", slot));
    table.heartbeat_round();
    EXPECT_FALSE(std::filesystem::exists(temp.path() / fmt::format("slot-{}.json", slot)));
}

TEST(Slots, EnvironmentForTheAgent)
{
    TempFolder temp;
    Clock clock;
    ScopedEnv dir("VEMRA_SLOTS_DIR", temp.path().string());
    ScopedEnv max("VEMRA_MAX_LIVE_AGENTS", std::string());
    SlotTable table(settings_in(temp.path(), clock));
    auto without = table.env("t");
    // Without a slot there are two variables, and the empty one is passed on as empty, not left
    // out.
    EXPECT_EQ(without, (std::vector<std::pair<std::string, std::string>> { { "VEMRA_SLOTS_DIR", temp.path().string() }, { "VEMRA_MAX_LIVE_AGENTS", "" } }));
    ASSERT_TRUE(table.try_acquire("t"));
    auto with = table.env("t");
    ASSERT_EQ(with.size(), 3u);
    // The slot number and the nonce, joined by a colon.
    EXPECT_EQ(with[2], (std::pair<std::string, std::string> { "VEMRA_SLOT_LEASE", "0:" + table.held("t")->lease.nonce }));
    EXPECT_EQ(slots_folder(), temp.path());
}

TEST(Slots, ProcessSettings)
{
    TempFolder temp;
    ScopedEnv home("HOME", temp.path().string());
    // An empty variable counts as unset, so the folder under HOME is used.
    ScopedEnv dir("VEMRA_SLOTS_DIR", std::string());
    EXPECT_EQ(slots_folder(), temp.path() / ".nestrel/slots");
    auto s = slot_config();
    EXPECT_GT(s.memory_bytes, 0u);
    EXPECT_EQ(s.own_pid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_TRUE(s.start_time(s.own_pid));
    // Two hex digits for each byte.
    EXPECT_EQ(random_hex(4).size(), 8u);
    EXPECT_NE(random_hex(16), random_hex(16));
}

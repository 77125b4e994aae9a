#pragma once

// Machine-wide agent slots. Each running agent holds a lease file slot-<n>.json in a shared slots
// folder, refreshed by a heartbeat; every program and tool that uses the folder respects the others'
// leases. Between processes the files alone give exclusion: a slot file comes into being only
// through a hard link (which fails when the name exists) and a stale one is taken away by a rename.

#include "tasks/slot_records.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace ostley::tasks {

struct SlotSettings {
    std::filesystem::path folder;
    std::optional<std::string> max_live_agents; // VEMRA_MAX_LIVE_AGENTS as set
    std::function<std::uint64_t()> clock; // milliseconds since 1970
    std::function<std::optional<std::string>(std::uint32_t pid)> start_time;
    std::uint64_t memory_bytes { 8'589'934'592 };
    std::uint32_t own_pid { 0 };
};

// VEMRA_SLOTS_DIR when set and not empty, else <home>/.nestrel/slots, else the temporary folder's
// .nestrel/slots.
std::filesystem::path slots_folder();
// The settings of this process: its folder, override, clock, /proc start times, memory and pid.
SlotSettings slot_config();
// The start time of a process as decimal clock ticks since boot; nothing when it is not there.
std::optional<std::string> process_start_time_text(std::uint32_t pid);
// 2n lower-case hexadecimal digits from the system's random source.
std::string random_hex(std::size_t bytes);

// The live-agent limit: 2, or 4 with 16 GiB of memory, lowered by the organisation cap in
// org_cap.json and by the override, each only when it is 1 to 8.
std::uint32_t read_org_cap(SlotSettings const& settings);
std::optional<Lease> read_lease(std::filesystem::path const& file);
bool slot_is_live(SlotSettings const& settings, std::uint64_t slot);
// The live leases in the slots folder, whatever their numbers; 0 when the folder cannot be opened,
// nothing when its listing breaks off part-way.
std::optional<std::uint64_t> count_live_slots(SlotSettings const& settings);
// The slot number of a name "slot-<digits>.json".
std::optional<std::uint64_t> slot_file_number(std::string_view name);

struct HeldLease {
    Lease lease;
    std::uint64_t slot { 0 };
};

std::optional<HeldLease> acquire_slot_file(SlotSettings const& settings, std::string_view kind, std::string_view id);

class SlotTable {
public:
    explicit SlotTable(SlotSettings settings);

    SlotSettings const& settings() const { return m_settings; }
    // True when the task holds a lease afterwards; a task that holds one keeps it untouched.
    bool try_acquire(std::string_view task_id);
    void release(std::string_view task_id);
    void record_pid(std::string_view task_id, std::uint32_t pid);
    // The slots folder and override as this program's environment holds them, then the task's lease.
    std::vector<std::pair<std::string, std::string>> env(std::string_view task_id);
    // Refreshes every held lease whose file is still its own.
    void heartbeat_round();
    std::optional<HeldLease> held(std::string_view task_id);

private:
    SlotSettings m_settings;
    std::mutex m_mutex;
    std::map<std::string, HeldLease, std::less<>> m_held;
};

// The slots this program holds: the table is made on first use, together with the heartbeat that
// refreshes its leases every ten seconds; the heartbeat ends with the object.
class AgentSlots {
public:
    explicit AgentSlots(std::function<SlotSettings()> config = slot_config);
    ~AgentSlots();
    AgentSlots(AgentSlots const&) = delete;
    AgentSlots& operator=(AgentSlots const&) = delete;

    SlotTable& table();
    bool try_acquire(std::string_view task_id) { return table().try_acquire(task_id); }
    void release(std::string_view task_id) { table().release(task_id); }
    void record_pid(std::string_view task_id, std::uint32_t pid) { table().record_pid(task_id, pid); }
    std::vector<std::pair<std::string, std::string>> env(std::string_view task_id) { return table().env(task_id); }
    // Gives a lease back without making the table when it was never made.
    void release_if_any(std::string_view task_id);

private:
    std::function<SlotSettings()> m_config;
    std::mutex m_mutex;
    std::unique_ptr<SlotTable> m_table;
    std::condition_variable_any m_wake;
    std::jthread m_heartbeat; // last: it stops and is joined before the table goes
};

}

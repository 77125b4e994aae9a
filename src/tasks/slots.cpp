/*
 * Limits how many agents run at once on the machine by means of lease files in a shared folder,
 * one per numbered slot. A lease is written in full under a temporary name and then linked to its
 * slot's name, and its nonce tells later steps whether the file is still the same lease. SlotTable
 * maps this process's tasks to the leases it took, and its mutex guards that map. AgentSlots
 * builds the table on first use and runs the thread that refreshes the heartbeats, without which a
 * lease goes stale after a minute unless its process can still be identified.
 */
#include "tasks/slots.h"
#include "base/ascii.h"

#include "base/clock.h"
#include "json/json.h"
#include "platform/crypto.h"
#include "platform/folder.h"
#include "platform/folder_entries.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/read_file.h"
#include "platform/this_process.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <sys/sysinfo.h>
#include <thread>

namespace ostley::tasks {

namespace {

    // Heartbeats are refreshed about every 10 seconds, so several rounds can be missed before a
    // lease counts as stale.
    constexpr std::uint64_t stale_after_ms = 60'000;
    constexpr std::uint64_t sixteen_gib = 17'179'869'184;
    constexpr std::size_t holder_id_limit = 200;

    std::filesystem::path slot_path(SlotSettings const& settings, std::uint64_t slot)
    {
        return settings.folder / fmt::format("slot-{}.json", slot);
    }

    std::optional<std::string> env_text(char const* name)
    {
        char const* value = std::getenv(name);
        if (!value)
            return std::nullopt;
        return std::string(value);
    }

    // A decimal with an optional leading "+", nothing else.
    template<typename N>
    std::optional<N> parse_unsigned(std::string_view text)
    {
        // One "+" is dropped, so "+4" gives 4, while "++4", "-1", "4x", an empty text and a number
        // too large for N give nothing. Blanks are not accepted either; the caller trims them.
        if (!text.empty() && text.front() == '+')
            text.remove_prefix(1);
        if (text.empty() || text.front() == '+' || text.front() == '-')
            return std::nullopt;
        N value {};
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return value;
    }

    std::optional<std::uint64_t> modified_ms(std::filesystem::path const& path)
    {
        auto status = platform::path_status(path);
        if (!status || status->modified_ns < 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(status->modified_ns) / 1'000'000;
    }

    bool has_metadata(std::filesystem::path const& path)
    {
        // Links are not followed, so a dangling link under a slot's name is also seen as occupying
        // it and is moved aside before a new lease is linked there.
        return platform::path_status(path, platform::Links::NoFollow).has_value();
    }

    // A time ahead of `now` gives 0 instead of wrapping round to a huge age, so a heartbeat from a
    // clock that runs ahead counts as fresh.
    std::uint64_t elapsed(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

    // Returns the path of a complete temporary file, which the caller must link or rename into
    // place and clean up. It lies in the slots folder itself, so that either step stays within one
    // file system, and its ".tmp-" name is not one that slot_file_number accepts, so it is never
    // counted as a slot.
    std::optional<std::filesystem::path> write_lease_file(SlotSettings const& settings, Lease const& lease)
    {
        if (!platform::make_folders(settings.folder))
            return std::nullopt;
        auto folder = platform::Folder::open(settings.folder);
        if (!folder)
            return std::nullopt;
        auto name = fmt::format(".tmp-{}-{}", lease.nonce, random_hex(4));
        auto file = folder->create_file(name, 0644);
        if (!file)
            return std::nullopt;
        bool written = platform::write_all(*file, json::to_compact(lease)).has_value();
        file->reset();
        if (!written) {
            (void)folder->remove_file(name);
            return std::nullopt;
        }
        return settings.folder / name;
    }

    // Rewrites a held lease's file when it still holds that lease; a missing file or another
    // holder's lease is left alone.
    void rewrite_own_lease(SlotSettings const& settings, HeldLease& held)
    {
        auto path = slot_path(settings, held.slot);
        auto current = read_lease(path);
        if (!current || current->nonce != held.lease.nonce)
            return;
        auto temp = write_lease_file(settings, held.lease);
        if (!temp)
            return;
        // The rename replaces the slot's file in one step, so a reader finds either the old lease
        // or the new one, not a half-written file.
        if (!platform::rename_path(*temp, path))
            (void)platform::remove_path(*temp);
    }

}

// Processes share slots only when they arrive at the same folder here. An empty VEMRA_SLOTS_DIR
// counts as unset; without a home folder the temporary one is used.
std::filesystem::path slots_folder()
{
    if (auto dir = env_text("VEMRA_SLOTS_DIR"); dir && !dir->empty())
        return *dir;
    if (auto home = platform::home_folder())
        return *home / ".nestrel" / "slots";
    return platform::temporary_folder() / ".nestrel" / "slots";
}

std::optional<std::string> process_start_time_text(std::uint32_t pid)
{
    auto start = platform::process_start_time(static_cast<int>(pid));
    if (!start)
        return std::nullopt;
    return std::to_string(*start);
}

SlotSettings slot_config()
{
    SlotSettings settings;
    settings.folder = slots_folder();
    settings.max_live_agents = env_text("VEMRA_MAX_LIVE_AGENTS");
    settings.clock = unix_millis_now;
    settings.start_time = process_start_time_text;
    // The machine's memory from the kernel; 8 GiB when it cannot tell.
    struct sysinfo info {};
    // The kernel gives totalram in units of mem_unit bytes, hence the product; a unit of 0 is
    // taken as 1.
    if (::sysinfo(&info) == 0 && info.totalram > 0)
        settings.memory_bytes = static_cast<std::uint64_t>(info.totalram) * (info.mem_unit ? info.mem_unit : 1);
    settings.own_pid = static_cast<std::uint32_t>(platform::this_process_id());
    return settings;
}

// The result has 2 * bytes characters in both branches, so 16 bytes give the 32 characters of a
// nonce. Without random bytes, the time and process id are padded with zeros or cut to that
// length.
std::string random_hex(std::size_t bytes)
{
    auto random = platform::random_bytes(bytes);
    if (!random || random->size() != bytes) {
        auto text = fmt::format("{}{}", unix_millis_now(), platform::this_process_id());
        if (text.size() < 2 * bytes)
            text.insert(0, 2 * bytes - text.size(), '0');
        return text.substr(0, 2 * bytes);
    }
    std::string hex;
    hex.reserve(2 * bytes);
    for (unsigned char c : *random)
        hex += fmt::format("{:02x}", c);
    return hex;
}

// The memory cap is the ceiling, and the file and the environment can only lower it: with a memory
// cap of 4, a file value of 3 and VEMRA_MAX_LIVE_AGENTS=8, the limit is 3. A value outside 1 to 8
// is ignored rather than clamped, so 0 does not switch agents off.
std::uint32_t read_org_cap(SlotSettings const& settings)
{
    std::uint32_t memory_cap = settings.memory_bytes >= sixteen_gib ? 4 : 2;
    std::uint32_t limit = memory_cap;
    if (auto text = platform::read_whole_file(settings.folder / "org_cap.json")) {
        if (auto value = json::parse(*text); value && value->is_object()) {
            auto const* cap = value->find("max_live_agents");
            if (cap && cap->kind() == json::Kind::PosInt && cap->as_u64() >= 1 && cap->as_u64() <= 8)
                limit = std::min<std::uint32_t>(static_cast<std::uint32_t>(cap->as_u64()), memory_cap);
        }
    }
    if (settings.max_live_agents) {
        auto value = parse_unsigned<std::uint32_t>(trim_ascii(*settings.max_live_agents));
        if (value && *value >= 1 && *value <= 8)
            limit = std::min(*value, limit);
    }
    return limit;
}

std::optional<Lease> read_lease(std::filesystem::path const& file)
{
    auto text = platform::read_whole_file(file);
    if (!text)
        return std::nullopt;
    auto lease = json::from_text<Lease>(*text);
    if (!lease)
        return std::nullopt;
    return std::move(*lease);
}

// A slot without a readable modification time is free. An unreadable lease is given a minute from
// the file's last change.
bool slot_is_live(SlotSettings const& settings, std::uint64_t slot)
{
    auto path = slot_path(settings, slot);
    auto modified = modified_ms(path);
    if (!modified)
        return false;
    auto now = settings.clock();
    auto lease = read_lease(path);
    if (!lease)
        return elapsed(now, *modified) <= stale_after_ms;
    if (elapsed(now, lease->heartbeat_at) <= stale_after_ms)
        return true;
    // An old heartbeat alone does not free the slot: the lease stays live while its pid still
    // belongs to the process that started at the recorded time. The start time is compared because
    // a pid can be reused; if either time is unknown, the slot is free.
    auto start = settings.start_time(lease->pid);
    return start && lease->pid_start_time && *start == *lease->pid_start_time;
}

std::optional<std::uint64_t> slot_file_number(std::string_view name)
{
    constexpr std::string_view prefix = "slot-";
    constexpr std::string_view suffix = ".json";
    // The length check demands at least one digit: "slot-.json" is exactly prefix plus suffix and
    // is refused, while "slot-12.json" gives 12.
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return std::nullopt;
    auto digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    std::uint64_t value {};
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

std::optional<std::uint64_t> count_live_slots(SlotSettings const& settings)
{
    auto folder = platform::open_folder_path(settings.folder.string());
    // A folder that cannot be opened counts as having no leases, which lets the first lease create
    // it; only a failed listing gives no count.
    if (!folder)
        return 0;
    // An entry whose kind cannot be read is left out of the listing. A listing that breaks off
    // part-way gives no count at all: counting only the leases seen before the break would make
    // the machine look freer than it is.
    auto entries = platform::read_folder_entries(folder->get());
    if (!entries)
        return std::nullopt;
    std::uint64_t live = 0;
    for (auto const& entry : *entries) {
        auto number = slot_file_number(entry.name);
        if (number && slot_is_live(settings, *number))
            ++live;
    }
    return live;
}

std::optional<HeldLease> acquire_slot_file(SlotSettings const& settings, std::string_view kind, std::string_view id)
{
    auto limit = read_org_cap(settings);
    auto live = count_live_slots(settings);
    // The count takes in slots numbered at or above the limit. If the limit drops from 4 to 2
    // while slots 2 and 3 are live, nothing is given out, although slots 0 and 1 are free.
    if (!live || *live >= limit)
        return std::nullopt;
    for (std::uint64_t n = 0; n < limit; ++n) {
        auto path = slot_path(settings, n);
        std::uint64_t generation = 1;
        if (has_metadata(path)) {
            if (slot_is_live(settings, n))
                continue;
            auto old = read_lease(path);
            // The stale file is renamed to a random name before it is removed, so that the lease
            // actually taken away can be compared with the one judged stale.
            auto aside = settings.folder / fmt::format(".reclaim-{}", random_hex(8));
            if (!platform::rename_path(path, aside))
                continue;
            auto taken = read_lease(aside);
            if (old && taken && old->nonce != taken->nonce) {
                // Someone took the slot between the check and the rename: put theirs back.
                (void)platform::link_path(aside, path);
                (void)platform::remove_path(aside);
                continue;
            }
            (void)platform::remove_path(aside);
            // The generation goes up by one with each reclaim of a readable lease, and starts
            // again at 1 when the old one could not be read.
            generation = old ? old->generation + 1 : 1;
        }
        auto now = settings.clock();
        Lease lease;
        lease.v = 1;
        lease.slot = n;
        lease.pid = settings.own_pid;
        lease.pid_start_time = settings.start_time(settings.own_pid);
        lease.nonce = random_hex(16);
        lease.generation = generation;
        lease.heartbeat_at = now;
        lease.acquired_at = now;
        lease.holder = Holder { std::string(kind), std::string(id.substr(0, std::min(id.size(), holder_id_limit))) };
        auto temp = write_lease_file(settings, lease);
        if (!temp)
            return std::nullopt;
        // A link, unlike a rename, fails when the name already exists, so of several processes
        // trying for this slot only one gets it; the others go on to the next number. The
        // temporary name goes either way, and the lease remains under the slot's name.
        bool linked = platform::link_path(*temp, path).has_value();
        (void)platform::remove_path(*temp);
        if (linked)
            return HeldLease { std::move(lease), n };
    }
    return std::nullopt;
}

SlotTable::SlotTable(SlotSettings settings)
    : m_settings(std::move(settings))
{
}

bool SlotTable::try_acquire(std::string_view task_id)
{
    {
        std::lock_guard lock(m_mutex);
        // A task that already holds a slot keeps it, so asking again does not use up a second one.
        if (m_held.contains(task_id))
            return true;
    }
    auto held = acquire_slot_file(m_settings, "ostley", task_id);
    if (!held)
        return false;
    std::lock_guard lock(m_mutex);
    m_held.insert_or_assign(std::string(task_id), std::move(*held));
    return true;
}

void SlotTable::release(std::string_view task_id)
{
    std::lock_guard lock(m_mutex);
    auto it = m_held.find(task_id);
    if (it == m_held.end())
        return;
    auto held = std::move(it->second);
    m_held.erase(it);
    auto path = slot_path(m_settings, held.slot);
    auto current = read_lease(path);
    // The file is removed only while it carries this lease's nonce; a slot reclaimed by another
    // holder is left to them. The task is forgotten here in both cases.
    if (current && current->nonce == held.lease.nonce)
        (void)platform::remove_path(path);
}

// Moves the lease from this program's pid to the given one, with that process's start time. From
// then on slot_is_live judges the slot by that process, so it stays taken while the process runs,
// even after the heartbeats end.
void SlotTable::record_pid(std::string_view task_id, std::uint32_t pid)
{
    std::lock_guard lock(m_mutex);
    auto it = m_held.find(task_id);
    if (it == m_held.end())
        return;
    auto start = m_settings.start_time(pid);
    auto current = read_lease(slot_path(m_settings, it->second.slot));
    if (!current || current->nonce != it->second.lease.nonce)
        return;
    it->second.lease.pid = pid;
    it->second.lease.pid_start_time = std::move(start);
    it->second.lease.heartbeat_at = m_settings.clock();
    rewrite_own_lease(m_settings, it->second);
}

std::vector<std::pair<std::string, std::string>> SlotTable::env(std::string_view task_id)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (auto const* name : {"VEMRA_SLOTS_DIR", "VEMRA_MAX_LIVE_AGENTS"}) {
        if (auto value = env_text(name))
            pairs.emplace_back(name, std::move(*value));
    }
    std::lock_guard lock(m_mutex);
    // The lease is passed as slot and nonce, such as "2:" followed by the 32 characters; a task
    // without a slot gets only the variables set in this program's environment.
    if (auto it = m_held.find(task_id); it != m_held.end())
        pairs.emplace_back("VEMRA_SLOT_LEASE", fmt::format("{}:{}", it->second.slot, it->second.lease.nonce));
    return pairs;
}

void SlotTable::heartbeat_round()
{
    // The lock is held through the file work, so that release cannot remove a lease between the
    // nonce check and the rename, which would bring the file back.
    std::lock_guard lock(m_mutex);
    for (auto& [id, held] : m_held) {
        auto current = read_lease(slot_path(m_settings, held.slot));
        if (!current || current->nonce != held.lease.nonce)
            continue;
        held.lease.heartbeat_at = m_settings.clock();
        rewrite_own_lease(m_settings, held);
    }
}

std::optional<HeldLease> SlotTable::held(std::string_view task_id)
{
    std::lock_guard lock(m_mutex);
    auto it = m_held.find(task_id);
    if (it == m_held.end())
        return std::nullopt;
    return it->second;
}

AgentSlots::AgentSlots(std::function<SlotSettings()> config)
    : m_config(std::move(config))
{
}

AgentSlots::~AgentSlots()
{
    // Destroying a jthread waits for its thread, and the stop request ends the ten-second wait
    // early.
    m_heartbeat.request_stop();
    m_wake.notify_all();
}

SlotTable& AgentSlots::table()
{
    std::lock_guard lock(m_mutex);
    // The configuration is read once, on the first call; later changes to the environment do not
    // alter the table.
    if (!m_table) {
        m_table = std::make_unique<SlotTable>(m_config());
        m_heartbeat = std::jthread([this](std::stop_token stop) {
            pthread_setname_np(pthread_self(), "slot-heartbeat");
            std::mutex pause;
            std::unique_lock held(pause);
            // The predicate is always false, so the wait ends only after ten seconds or on a stop
            // request, and the second test tells these apart. `pause` guards no data; the wait
            // merely needs a lock.
            while (!m_wake.wait_for(held, stop, std::chrono::seconds(10), [] { return false; }) && !stop.stop_requested())
                m_table->heartbeat_round();
        });
    }
    return *m_table;
}

void AgentSlots::release_if_any(std::string_view task_id)
{
    // Does not build the table, since without one no slot is held. The pointer stays good after
    // unlocking because table() sets m_table only once.
    SlotTable* table = nullptr;
    {
        std::lock_guard lock(m_mutex);
        table = m_table.get();
    }
    if (table)
        table->release(task_id);
}

}

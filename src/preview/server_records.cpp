#include "preview/server_records.h"

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "platform/atomic_write.h"
#include "platform/fd_tree.h"
#include "platform/folder_entries.h"
#include "platform/known_folders.h"
#include "platform/nofollow_fs.h"
#include "platform/regular_files.h"
#include "platform/this_process.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace ostley::preview {

namespace fs = std::filesystem;

namespace {

    std::optional<fs::path> notes_folder(platform::CreateMissing create)
    {
        // Reached from the home folder down without following links; made as needed.
        auto home = platform::home_folder();
        if (!home)
            return std::nullopt;
        if (!platform::open_folder_beneath(home->string(), ".nestrel/ostley/servers", create))
            return std::nullopt;
        return *home / ".nestrel/ostley/servers";
    }

    std::string note_name(int pid)
    {
        return fmt::format("{}.json", pid);
    }

    bool lives(platform::ProcessId const& id)
    {
        auto start = platform::process_start_time(id.pid);
        return start && id.start_time && *start == *id.start_time;
    }

    std::optional<platform::ProcessId> id_of(json::Value const& note, std::string_view pid_key, std::string_view start_key)
    {
        auto const* pid = note.find(pid_key);
        auto const* start = note.find(start_key);
        if (!pid || pid->kind() != json::Kind::PosInt || !start || start->kind() != json::Kind::PosInt || pid->as_u64() == 0
            || pid->as_u64() > 0x7fffffff)
            return std::nullopt;
        return platform::ProcessId { int(pid->as_u64()), start->as_u64() };
    }

}

void note_started_server(platform::ProcessId const& server)
{
    auto folder = notes_folder(platform::CreateMissing::Yes);
    auto start = server.start_time ? server.start_time : platform::process_start_time(server.pid);
    auto own = platform::process_start_time(platform::this_process_id());
    if (!folder || !start || !own)
        return;
    auto note = json::Value::object();
    note.set("owner_pid", std::uint64_t(platform::this_process_id()));
    note.set("owner_start", *own);
    note.set("pid", std::uint64_t(server.pid));
    note.set("start", *start);
    (void)write_atomic(*folder / note_name(server.pid), json::write_compact(note));
}

void forget_started_server(platform::ProcessId const& server)
{
    if (auto folder = notes_folder(platform::CreateMissing::No))
        (void)platform::remove_file_beneath(folder->string(), note_name(server.pid));
}

std::size_t end_servers_of_ended_instances()
{
    auto folder = notes_folder(platform::CreateMissing::No);
    if (!folder)
        return 0;
    auto handle = platform::open_folder_path(folder->string());
    if (!handle)
        return 0;
    auto entries = platform::read_folder_entries(handle->get());
    if (!entries)
        return 0;
    std::size_t ended = 0;
    for (auto const& entry : *entries) {
        if (!entry.name.ends_with(".json"))
            continue;
        auto text = platform::read_regular_file(*folder / entry.name);
        if (!text)
            continue;
        auto note = json::parse(*text);
        if (!note || !note->is_object())
            continue;
        auto owner = id_of(*note, "owner_pid", "owner_start");
        auto server = id_of(*note, "pid", "start");
        if (!owner || !server || entry.name != note_name(server->pid) || lives(*owner))
            continue;
        if (lives(*server)) {
            platform::kill_process_tree(*server);
            platform::wait_for_group_end(server->pid, std::chrono::seconds(2));
            ++ended;
        }
        (void)platform::remove_file_beneath(folder->string(), entry.name);
    }
    return ended;
}

}

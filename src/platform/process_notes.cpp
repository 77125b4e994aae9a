/*
 * Writes a process id and its start time into two members of a JSON note, reads them back, and
 * keeps such notes as files in one folder. A writer passes this_process_noted() through
 * note_process() and then write(); a later reader takes the objects from read_all(), decodes them
 * with noted_process() and puts the result to process_lives(). The key names come from the caller,
 * so both sides must use the same pair.
 */
#include "platform/process_notes.h"

#include "json/reader.h"
#include "json/writer.h"
#include "platform/known_folders.h"
#include "platform/this_process.h"

#include <cstdint>

namespace ostley::platform {

namespace {

// A note holds a few numbers and a path; anything far larger is not one of the program's.
constexpr std::uint64_t note_limit = 64 * 1024;

}

std::optional<ProcessId> this_process_noted()
{
    int pid = this_process_id();
    auto start = process_start_time(pid);
    if (!start)
        return std::nullopt;
    return ProcessId { pid, start };
}

bool process_lives(ProcessId const& id)
{
    auto start = process_start_time(id.pid);
    // Both times must be present: two empty optionals compare equal, so an ended process noted
    // without a time would otherwise count as living.
    return start && id.start_time && *start == *id.start_time;
}

void note_process(json::Value& note, std::string_view pid_key, std::string_view start_key, ProcessId const& id)
{
    note.set(pid_key, std::uint64_t(id.pid));
    note.set(start_key, id.start_time.value_or(0));
}

std::optional<ProcessId> noted_process(json::Value const& note, std::string_view pid_key, std::string_view start_key)
{
    auto const* pid = note.find(pid_key);
    auto const* start = note.find(start_key);
    // The range is checked before the cast to int, which would otherwise turn 4294967298 (2^32 +
    // 2) into pid 2.
    if (!pid || pid->kind() != json::Kind::PosInt || !start || start->kind() != json::Kind::PosInt || pid->as_u64() == 0
        || pid->as_u64() > 0x7fffffff)
        return std::nullopt;
    return ProcessId { int(pid->as_u64()), start->as_u64() };
}

std::optional<ProcessNotes> ProcessNotes::open(std::string_view relative, CreateMissing create)
{
    auto home = home_folder();
    if (!home)
        return std::nullopt;
    auto folder = Folder::open_beneath(*home, relative, create);
    if (!folder)
        return std::nullopt;
    return ProcessNotes(std::move(*folder));
}

Result<void> ProcessNotes::write(std::string_view name, json::Value const& note) const
{
    auto written = m_folder.write_atomic(name, json::write_compact(note));
    if (!written)
        return fail(std::move(written.error().text));
    return {};
}

void ProcessNotes::remove(std::string_view name) const
{
    (void)m_folder.remove_file(name);
}

std::vector<std::pair<std::string, json::Value>> ProcessNotes::read_all() const
{
    std::vector<std::pair<std::string, json::Value>> notes;
    auto entries = m_folder.list();
    // A folder that cannot be listed gives the same empty result as one without notes.
    if (!entries)
        return notes;
    for (auto& entry : *entries) {
        if (!entry.name.ends_with(".json"))
            continue;
        auto text = m_folder.read_file(entry.name, note_limit);
        if (!text)
            continue;
        auto note = json::parse(*text);
        if (!note || !note->is_object())
            continue;
        notes.emplace_back(std::move(entry.name), std::move(*note));
    }
    return notes;
}

}

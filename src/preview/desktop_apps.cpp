/*
 * Keeps track of desktop apps that were launched or attached, picks the one a capture may target,
 * and stops them. Launched entries, attached owners and the capture folder each have their own
 * mutex in DesktopApps, and no function here holds two of them at once. A process is known either
 * as a child handle or as a recorded identity of pid, start time and command, which is probed
 * again before it is relied on. A capture goes from resolving the target to a check of its process
 * before and after the picture, though on this platform the picture step always fails.
 */
#include "preview/desktop_apps.h"

#include "platform/folder.h"
#include "platform/private_folder.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace ostley::preview {

std::vector<WindowRecord> platform_window_list()
{
    return {};
}

// Keeps owners with an ordinary window, on layer 0 and at least 50 by 50, so one of 49 by 600 does
// not count. Sorting comes first because unique drops only neighbouring repeats: B, A, B becomes
// A, B.
std::vector<std::string> visible_window_owners(std::vector<WindowRecord> const& windows)
{
    std::vector<std::string> owners;
    for (auto const& window : windows)
        if (window.layer == 0 && window.width >= 50.0 && window.height >= 50.0)
            owners.push_back(window.owner);
    std::sort(owners.begin(), owners.end());
    owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
    return owners;
}

std::vector<std::string> visible_window_owners()
{
    return visible_window_owners(platform_window_list());
}

AttachStep attach_consent_step(std::vector<std::string> owners, std::string const& owner, ConsentQuestion const& ask)
{
    bool listed = std::ranges::find(owners, owner) != owners.end();
    // The question is asked only for a listed owner, and an empty question function counts as a
    // refusal.
    bool allowed = listed && ask && ask(fmt::format("Allow Ostley to capture windows of {}?", owner));
    return AttachStep { std::move(owners), allowed };
}

Result<void> attach_owner(DesktopApps& apps, std::string const& owner, std::vector<std::string> const& owners, bool allowed)
{
    // Checked before consent, so an owner without a window gets that reason even when allowed is
    // false, as it is for every unlisted owner.
    if (std::ranges::find(owners, owner) == owners.end())
        return fail(fmt::format("{} is not running with a visible window", owner));
    if (!allowed)
        return fail(fmt::format("you didn't allow Ostley to capture {}", owner));
    std::lock_guard lock(apps.attached_mutex);
    apps.attached.insert(owner);
    return {};
}

void detach_desktop_app(DesktopApps& apps, std::string const& owner)
{
    std::lock_guard lock(apps.attached_mutex);
    if (auto it = apps.attached.find(owner); it != apps.attached.end())
        apps.attached.erase(it);
}

namespace {

    std::uint32_t entry_pid(DesktopAppEntry const& entry)
    {
        if (auto const* child = std::get_if<platform::Child>(&entry.process))
            return std::uint32_t(child->pid());
        return std::get<ProcessIdentity>(entry.process).pid;
    }

    DesktopAppEntry const* find_by_pid(DesktopApps const& apps, std::uint32_t pid)
    {
        for (auto const& [key, entry] : apps.launched)
            if (entry_pid(entry) == pid)
                return &entry;
        return nullptr;
    }

}

bool desktop_app_alive(DesktopAppEntry const& entry)
{
    if (auto const* child = std::get_if<platform::Child>(&entry.process)) {
        auto exited = child->peek_exit();
        // Alive only when the peek worked and found no exit status; a failed peek counts as ended,
        // and the entry is then pruned by resolve_capture_target.
        return exited && !*exited;
    }
    auto const& identity = std::get<ProcessIdentity>(entry.process);
    auto probed = probe_process_identity(identity.pid);
    // A pid can be reused after its process ends, so the start time and command must match as
    // well.
    return probed && probed->start == identity.start && probed->comm == identity.comm;
}

// Splits one line of ps output by position: after leading blanks, the first 24 bytes are the start
// time and the rest is the command. A 30-byte line gives bytes 0 to 23 and bytes 24 to 29, the
// latter trimmed. Splitting at spaces would not do, since both parts can contain them.
std::optional<ProcessIdentity> parse_process_identity(std::string_view output, std::uint32_t pid)
{
    std::string_view line = output.substr(0, output.find('\n'));
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    auto start = line.find_first_not_of(" \t\r\n\v\f");
    if (start == std::string_view::npos)
        return std::nullopt;
    line.remove_prefix(start);
    // Byte 24 must begin a character: a UTF-8 continuation byte has the bits 10xxxxxx.
    if (line.size() <= 24 || (static_cast<unsigned char>(line[24]) & 0xC0) == 0x80)
        return std::nullopt;
    std::string_view comm = line.substr(24);
    auto first = comm.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos)
        return std::nullopt;
    comm = comm.substr(first, comm.find_last_not_of(" \t\r\n\v\f") - first + 1);
    return ProcessIdentity { std::string(line.substr(0, 24)), std::string(comm), pid };
}

std::optional<ProcessIdentity> probe_process_identity(std::uint32_t pid)
{
    platform::SpawnSpec spec;
    spec.program = "ps";
    // The equals signs leave the headings empty, so ps prints no header line and the first line is
    // the process itself.
    spec.args = { "-o", "lstart=,comm=", "-p", std::to_string(pid) };
    spec.env = platform::current_environment();
    spec.stderr_mode = platform::Stdio::Null;
    auto captured = platform::run_capture(spec);
    if (!captured || captured->exit_code != 0)
        return std::nullopt;
    return parse_process_identity(captured->out, pid);
}

Result<CaptureTarget> resolve_capture_target(DesktopApps& apps, std::optional<std::uint32_t> pid, std::optional<std::string> const& owner)
{
    {
        std::lock_guard lock(apps.launched_mutex);
        // Ended apps are dropped before the lookup, so a stale entry cannot match a pid that now
        // belongs to another process.
        std::erase_if(apps.launched, [](auto const& item) { return !desktop_app_alive(item.second); });
    }
    if (pid) {
        std::lock_guard lock(apps.launched_mutex);
        if (auto const* entry = find_by_pid(apps, *pid))
            return CaptureTarget { entry->owner, true, *pid };
    } else if (owner) {
        std::lock_guard lock(apps.attached_mutex);
        if (apps.attached.contains(*owner))
            return CaptureTarget { *owner, false, 0 };
    }
    return fail(std::string(launch_or_attach_text));
}

bool same_capture_process(DesktopApps& apps, CaptureTarget const& target)
{
    // An attached owner has no recorded process, only the placeholder pid 0, so there is nothing
    // to compare.
    if (!target.launched)
        return true;
    std::lock_guard lock(apps.launched_mutex);
    auto const* entry = find_by_pid(apps, target.pid);
    return entry && desktop_app_alive(*entry);
}

Result<DesktopWindowCapture> check_capture_process(
    std::function<bool()> const& same_process, std::function<Result<DesktopWindowCapture>()> const& capture)
{
    if (!same_process())
        return fail(std::string(process_changed_text));
    auto record = TRY(capture());
    // The process may have ended or been replaced while the picture was taken, so the check is
    // repeated and the file removed rather than returned as a picture of the wrong app.
    if (!same_process()) {
        (void)platform::remove_path(record.path);
        return fail(std::string(process_changed_text));
    }
    return record;
}

Result<DesktopWindowCapture> take_window_capture(CaptureTarget const&)
{
    return fail(std::string(desktop_off_text));
}

Result<DesktopWindowCapture> capture_desktop_window_body(
    DesktopApps& apps, std::optional<std::uint32_t> pid, std::optional<std::string> const& owner)
{
    auto target = TRY(resolve_capture_target(apps, pid, owner));
    return check_capture_process([&] { return same_capture_process(apps, target); }, [&] { return take_window_capture(target); });
}

void stop_desktop_process(std::variant<platform::Child, ProcessIdentity>& process)
{
    if (auto* child = std::get_if<platform::Child>(&process)) {
        // The whole tree is killed first, then the child is waited for, so that it does not remain
        // as a zombie.
        child->kill_tree();
        (void)child->wait();
        return;
    }
    auto const& identity = std::get<ProcessIdentity>(process);
    // The recorded identity guards the kill: a pid that now names another process is left alone.
    if (auto probed = probe_process_identity(identity.pid); probed && probed->start == identity.start && probed->comm == identity.comm)
        platform::kill_process_tree(platform::ProcessId { int(identity.pid), platform::process_start_time(int(identity.pid)) });
}

Result<std::string> desktop_capture_folder(DesktopApps& apps)
{
    std::lock_guard lock(apps.folder_mutex);
    // Made on first use and reused afterwards. If creation fails, the field stays empty and the
    // next call tries again.
    if (!apps.capture_folder)
        apps.capture_folder = TRY(platform::make_private_folder("desktop-preview-"));
    return *apps.capture_folder;
}

std::string stop_desktop_app_body(DesktopApps& apps, std::string const& key)
{
    std::optional<DesktopAppEntry> entry;
    {
        std::lock_guard lock(apps.launched_mutex);
        auto it = apps.launched.find(key);
        if (it == apps.launched.end())
            return "";
        // The entry leaves the map under the lock, but the process is stopped after the lock is
        // released, so other calls need not wait for the kill. A second stop of the same key finds
        // nothing.
        entry.emplace(std::move(it->second));
        apps.launched.erase(it);
    }
    stop_desktop_process(entry->process);
    return "stopped";
}

}

namespace ostley::desktop_apps {

void stop_all_desktop_apps(DesktopApps& apps)
{
    {
        // The lock is held until all are stopped and the map is empty, so no other call can look
        // up an entry that is being stopped.
        std::lock_guard lock(apps.launched_mutex);
        for (auto& [key, entry] : apps.launched)
            preview::stop_desktop_process(entry.process);
        apps.launched.clear();
    }
    std::lock_guard lock(apps.folder_mutex);
    if (apps.capture_folder) {
        (void)platform::remove_path_tree(*apps.capture_folder);
        // Cleared so that a later desktop_capture_folder makes a new folder instead of returning
        // the removed path.
        apps.capture_folder.reset();
    }
}

}

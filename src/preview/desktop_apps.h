#pragma once

// Desktop apps for the Preview pane: apps the program launched (by launch key) and running apps the
// user allowed it to capture (by owner name). Desktop preview is off on this platform: the window
// list is empty, nothing is launched and no window is captured, so both collections stay empty;
// the rules are the same everywhere.

#include "base/result.h"
#include "platform/process.h"
#include "preview/preview_records.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ostley::preview {

inline constexpr std::string_view desktop_off_text = "desktop preview is macOS-only for now";
inline constexpr std::string_view launch_or_attach_text
    = "that app isn't one Ostley launched or you attached — launch or attach it first";
inline constexpr std::string_view process_changed_text
    = "the app's process changed during capture (it quit or its pid was reused) — the image was discarded";

// A process the program holds no handle for, known by its id, start time and command name as `ps`
// prints them.
struct ProcessIdentity {
    std::string start; // 24 bytes, the "lstart" column
    std::string comm;
    std::uint32_t pid { 0 };
};

struct DesktopAppEntry {
    std::variant<platform::Child, ProcessIdentity> process;
    std::string owner;
};

struct CaptureTarget {
    std::string owner;
    bool launched { false };
    std::uint32_t pid { 0 };
};

// One on-screen window as the platform lists it.
struct WindowRecord {
    std::string owner;
    int layer { 0 };
    double width { 0 };
    double height { 0 };
};

}

namespace ostley::desktop_apps {

// Desktop apps launched or attached for preview.
struct DesktopApps {
    std::mutex launched_mutex;
    std::map<std::string, preview::DesktopAppEntry, std::less<>> launched;
    std::mutex attached_mutex;
    std::set<std::string, std::less<>> attached;
    // The private folder window captures are written to, made on first use.
    std::mutex folder_mutex;
    std::optional<std::string> capture_folder;
};

// Ends every launched app's process tree and empties the launched apps; attached owners stay.
void stop_all_desktop_apps(DesktopApps& apps);

}

namespace ostley::preview {

using desktop_apps::DesktopApps;

// The platform's on-screen windows; none on this platform.
std::vector<WindowRecord> platform_window_list();

// The owners of the windows on layer 0 of at least 50 × 50, sorted by bytes, each once.
std::vector<std::string> visible_window_owners(std::vector<WindowRecord> const& windows);
std::vector<std::string> visible_window_owners();

// The answer to the consent question for an owner that is in the visible list; none is asked
// otherwise. Production passes the shell's dialog.
using ConsentQuestion = std::function<bool(std::string const& prompt)>;

struct AttachStep {
    std::vector<std::string> owners;
    bool allowed { false };
};
AttachStep attach_consent_step(std::vector<std::string> owners, std::string const& owner, ConsentQuestion const& ask);
Result<void> attach_owner(DesktopApps& apps, std::string const& owner, std::vector<std::string> const& owners, bool allowed);
void detach_desktop_app(DesktopApps& apps, std::string const& owner);

Result<CaptureTarget> resolve_capture_target(DesktopApps& apps, std::optional<std::uint32_t> pid, std::optional<std::string> const& owner);
bool same_capture_process(DesktopApps& apps, CaptureTarget const& target);
bool desktop_app_alive(DesktopAppEntry const& entry);
std::optional<ProcessIdentity> probe_process_identity(std::uint32_t pid);
// The `ps` line of `probe_process_identity` read into an identity.
std::optional<ProcessIdentity> parse_process_identity(std::string_view ps_output, std::uint32_t pid);

// Takes a capture only while the process stays the same; a capture taken while it changed is deleted.
Result<DesktopWindowCapture> check_capture_process(
    std::function<bool()> const& same_process, std::function<Result<DesktopWindowCapture>()> const& capture);
// The platform's window capture; refused on this platform.
Result<DesktopWindowCapture> take_window_capture(CaptureTarget const& target);
Result<DesktopWindowCapture> capture_desktop_window_body(
    DesktopApps& apps, std::optional<std::uint32_t> pid, std::optional<std::string> const& owner);

// The private folder of this run's window captures.
Result<std::string> desktop_capture_folder(DesktopApps& apps);

std::string stop_desktop_app_body(DesktopApps& apps, std::string const& key);
void stop_desktop_process(std::variant<platform::Child, ProcessIdentity>& process);

}

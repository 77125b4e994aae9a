#pragma once

// How this installation describes itself to the sign-in service: a device name, the system, the
// processor, the program's version and an install id kept in the user's config folder.

#include "json/value.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::signin {

struct DeviceIdentity {
    std::string name;
    std::string os;
    std::string arch;
    std::string client_version;
    std::string install_id;
};

// Computed once per process, on first use; later callers get the same value.
DeviceIdentity const& install_identity();

// Without control characters and angle brackets, trimmed, at most 64 characters.
std::string clean_device_text(std::string_view text);
// The cleaned candidate, or "Vemra Ostley device" when nothing is left of it.
std::string device_name_from(std::string_view candidate);

// <config folder>/ai.nestrel.ostley/install_id; nothing when the user has no config folder.
std::optional<std::filesystem::path> install_id_path();
// The id the file holds when it is well-formed; otherwise a fresh one, written there when possible.
// Without a path the fresh id is used for this process only.
std::string read_or_make_install_id(std::optional<std::filesystem::path> const& path);
bool is_install_id(std::string_view text);

// The device record of the start requests: keys arch, client_version, install_id, name, os.
json::Value device_info(DeviceIdentity const& identity);

// "nestrel-ostley/<version> (<os>; <arch>)"
std::string signin_user_agent(DeviceIdentity const& identity);

}

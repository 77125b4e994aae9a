/*
 * Builds the strings by which this installation describes itself and turns them into the JSON
 * device record and a user agent string. The host name is cleaned first and replaced by a fixed
 * name when nothing is left of it; the install id is read from the user's config folder, or made
 * and written there. The whole identity is put together on the first request for it and then
 * handed out by reference, so a changed host name or id file is noticed by the next process only.
 */
#include "signin/device_identity.h"

#include "platform/atomic_write.h"
#include "platform/known_folders.h"
#include "platform/crypto.h"
#include "platform/read_file.h"
#include "platform/this_process.h"
#include "signin/service_settings.h"
#include "signin/text_rules.h"

#include <fmt/format.h>

#include <cstdint>

namespace ostley::signin {

namespace {

#if defined(__x86_64__)
constexpr std::string_view processor_architecture = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view processor_architecture = "aarch64";
#else
constexpr std::string_view processor_architecture = "unknown";
#endif

constexpr std::string_view operating_system = "Linux";
constexpr std::string_view fallback_device_name = "Vemra Ostley device";

// An id with white space around it fits many times over; a larger file is no id of this program's.
constexpr std::uint64_t install_id_file_limit = 4096;

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A fresh id even when the random source fails: the install id only tells installations apart.
std::string fresh_install_id()
{
    if (auto id = platform::random_uuid())
        return *id;
    return "00000000-0000-4000-8000-000000000000";
}

}

std::string clean_device_text(std::string_view text)
{
    std::string kept;
    for (std::size_t at = 0; at < text.size();) {
        auto byte = static_cast<unsigned char>(text[at]);
        // The lead byte gives the length: 0xC3 means 2 bytes, 0xE2 means 3, 0xF0 means 4. A stray
        // continuation byte (0x80 to 0xBF) counts as one, so the loop moves on whatever the input.
        std::size_t length = byte < 0x80 ? 1 : byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 1;
        // A character cut off by the end of the text is shortened to what is there; the read of a
        // second byte below relies on this.
        length = std::min(length, text.size() - at);
        auto character = text.substr(at, length);
        at += length;
        if (length == 1 && (byte < 0x20 || byte == '<' || byte == '>' || byte == 0x7f))
            continue;
        // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
        if (length == 2 && byte == 0xc2 && static_cast<unsigned char>(character[1]) <= 0x9f)
            continue;
        kept.append(character);
    }
    auto trimmed = trim_white(kept);
    // Trimmed again because the cut can leave white space at the end: 63 letters, a space and more
    // text come out as 63 letters.
    return std::string(trim_white(first_characters(trimmed, 64)));
}

std::string device_name_from(std::string_view candidate)
{
    // Tested after the cleaning, so a candidate such as "<>" also gets the fallback.
    auto name = clean_device_text(candidate);
    return name.empty() ? std::string(fallback_device_name) : name;
}

bool is_install_id(std::string_view text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Groups of 8, 4, 4, 4 and 12 digits. Only this shape is checked, so the fixed id of
        // fresh_install_id is accepted when read back.
        bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash_place ? text[i] != '-' : !is_hex_digit(text[i]))
            return false;
    }
    return true;
}

std::optional<std::filesystem::path> install_id_path()
{
    // Never a shared folder such as /tmp: without a config folder of the user's, the id is not kept.
    auto config = platform::user_config_folder();
    if (!config)
        return std::nullopt;
    return *config / credential_service / "install_id";
}

std::string read_or_make_install_id(std::optional<std::filesystem::path> const& path)
{
    if (path) {
        if (auto text = platform::read_whole_file(*path, install_id_file_limit)) {
            auto trimmed = trim_white(*text);
            if (is_install_id(trimmed))
                return std::string(trimmed);
        }
    }
    // A failed read and a malformed id both end here, and the new id takes the place of the file's
    // content.
    auto id = fresh_install_id();
    // A failed write is ignored: the id still serves this process, and the next one tries again.
    if (path)
        (void)write_atomic(*path, id);
    return id;
}

DeviceIdentity const& install_identity()
{
    // The language runs this initialiser once even when several threads arrive together; the
    // others wait for it.
    static DeviceIdentity const identity = [] {
        DeviceIdentity made;
        made.name = device_name_from(trim_white(platform::host_name()));
        made.os = clean_device_text(operating_system);
        made.arch = std::string(processor_architecture);
        made.client_version = OSTLEY_VERSION;
        made.install_id = read_or_make_install_id(install_id_path());
        return made;
    }();
    return identity;
}

json::Value device_info(DeviceIdentity const& identity)
{
    json::Value record = json::Value::object();
    record.set("name", identity.name);
    record.set("os", identity.os);
    record.set("arch", identity.arch);
    record.set("client_version", identity.client_version);
    record.set("install_id", identity.install_id);
    return record;
}

std::string signin_user_agent(DeviceIdentity const& identity)
{
    return fmt::format("nestrel-ostley/{} ({}; {})", identity.client_version, identity.os, identity.arch);
}

}

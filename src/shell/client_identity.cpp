/*
 * Builds the process's UUID text once and keeps it: client_identity asks for 16 random bytes,
 * falls back to clock and process id, and passes either through uuid_v4_text.
 */
#include "shell/client_identity.h"

#include "platform/crypto.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <unistd.h>

namespace ostley::shell {

namespace {

    // Without the random source the id must still differ between processes: the clock in
    // nanoseconds fills the first half and the process id the second.
    std::string fallback_bytes()
    {
        auto nanos = std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::system_clock::now().time_since_epoch()).count());
        auto pid = std::uint64_t(::getpid());
        std::string bytes(16, '\0');
        for (int i = 0; i < 8; ++i) {
            bytes[i] = char(nanos >> (8 * i) & 0xff);
            bytes[8 + i] = char(pid >> (8 * i) & 0xff);
        }
        return bytes;
    }

}

std::string uuid_v4_text(std::string bytes)
{
    // Shorter input is padded with zero bytes and longer input cut, so the indexing below stays in
    // range.
    bytes.resize(16, '\0');
    // The high four bits become the version and the top two bits of byte 8 the variant: 0xff turns
    // into 0x4f here and into 0xbf there.
    bytes[6] = char((std::uint8_t(bytes[6]) & 0x0f) | 0x40);
    bytes[8] = char((std::uint8_t(bytes[8]) & 0x3f) | 0x80);
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        fmt::format_to(std::back_inserter(out), "{:02x}", std::uint8_t(bytes[i]));
    }
    return out;
}

std::string const& client_identity()
{
    // A static local is initialised once even when several threads make the first call together.
    static std::string const id = [] {
        auto bytes = platform::random_bytes(16);
        return uuid_v4_text(bytes ? std::move(*bytes) : fallback_bytes());
    }();
    return id;
}

}

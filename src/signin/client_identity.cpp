/*
 * Produces the session id as UUID text. client_session_id fills 16 bytes from getrandom, or from
 * the clock and pid when that fails, and uuid_v4_text stamps and formats them. The result lives in
 * a function-local static, so later calls return the same string.
 */
#include "signin/client_identity.h"

#include <chrono>
#include <sys/random.h>
#include <unistd.h>

namespace ostley::signin {

namespace {

bool fill_random(std::array<std::uint8_t, 16>& bytes)
{
    // getrandom may deliver fewer bytes than asked, so done marks where the next request
    // continues. An error or a zero count gives up, and the caller then overwrites any partly
    // filled array.
    std::size_t done = 0;
    while (done < bytes.size()) {
        auto n = getrandom(bytes.data() + done, bytes.size() - done, 0);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Without a random source the id still differs between runs: the clock's nanoseconds and the pid.
std::array<std::uint8_t, 16> fallback_bytes()
{
    std::array<std::uint8_t, 16> bytes {};
    auto since = std::chrono::system_clock::now().time_since_epoch();
    unsigned __int128 nanos = since.count() < 0 ? 0 : static_cast<unsigned __int128>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
    // The low 12 bytes of the time go in least significant first, leaving the last four places for
    // the pid.
    for (std::size_t i = 0; i < 12; ++i)
        bytes[i] = static_cast<std::uint8_t>(nanos >> (8 * i));
    auto pid = static_cast<std::uint32_t>(getpid());
    for (std::size_t i = 0; i < 4; ++i)
        bytes[12 + i] = static_cast<std::uint8_t>(pid >> (8 * i));
    return bytes;
}

}

std::string uuid_v4_text(std::array<std::uint8_t, 16> bytes)
{
    // The high half of byte 6 becomes 4, the version: 0xab turns into 0x4b.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    // The top two bits of byte 8 become 10, the variant: 0xff turns into 0xbf.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }
    return text;
}

std::string const& client_session_id()
{
    // Initialisation of a local static runs once even when several threads make the first call
    // together.
    static std::string const id = [] {
        std::array<std::uint8_t, 16> bytes {};
        if (!fill_random(bytes))
            bytes = fallback_bytes();
        return uuid_v4_text(bytes);
    }();
    return id;
}

}

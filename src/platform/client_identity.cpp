#include "platform/client_identity.h"

#include "base/uuid.h"
#include "platform/crypto.h"

#include <chrono>
#include <cstdint>
#include <unistd.h>

namespace ostley::platform {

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

std::string const& client_session_id()
{
    // The process identity, which truly is process-wide.
    static std::string const id = [] {
        auto bytes = random_bytes(16);
        return uuid_v4_text(bytes ? *bytes : fallback_bytes());
    }();
    return id;
}

}

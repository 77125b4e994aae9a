#include "platform/system_error.h"

#include <cstring>
#include <fmt/format.h>

namespace ostley::platform {

std::string system_error_text(int error_number)
{
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not live in the buffer.
    char const* text = strerror_r(error_number, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", text, error_number);
}

}

/*
 * Copies up to 16 bytes into a zeroed array, overwrites the version and variant bits, and prints
 * the result as hex.
 */
#include "base/uuid.h"

#include <array>
#include <cstdint>

namespace ostley {

std::string uuid_v4_text(std::string_view bytes)
{
    std::array<std::uint8_t, 16> raw {};
    for (std::size_t i = 0; i < raw.size() && i < bytes.size(); ++i)
        raw[i] = static_cast<std::uint8_t>(bytes[i]);
    // Only the high bits change: 0xff becomes 0x4f here and 0xbf in byte 8.
    raw[6] = static_cast<std::uint8_t>((raw[6] & 0x0f) | 0x40);
    raw[8] = static_cast<std::uint8_t>((raw[8] & 0x3f) | 0x80);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[raw[i] >> 4];
        text += digits[raw[i] & 0x0f];
    }
    return text;
}

}

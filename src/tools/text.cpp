/*
 * Turns raw program output into valid UTF-8 and cuts text into pieces. The two splitting functions
 * copy nothing: their pieces are views, valid only while the caller keeps the text alive.
 */
#include "tools/text.h"

namespace ostley::tools {

std::string decode_utf8_lossy(std::string_view bytes)
{
    constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string text;
    text.reserve(bytes.size());
    size_t i = 0;
    auto byte = [&](size_t at) { return static_cast<unsigned char>(bytes[at]); };
    while (i < bytes.size()) {
        unsigned char lead = byte(i);
        if (lead < 0x80) {
            text += static_cast<char>(lead);
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        // C0, C1, F5 to FF and a lone continuation byte cannot begin a sequence; the length stays
        // 0 for them and each is replaced on its own.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // Only the second byte ever has a narrower range: it shuts out overlong forms (E0,
            // F0), surrogates (ED) and values above U+10FFFF (F4).
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        }
        if (length == 0) {
            text += replacement;
            ++i;
            continue;
        }
        size_t good = 1;
        while (good < length && i + good < bytes.size()) {
            unsigned char next = byte(i + good);
            if (next < low || next > high)
                break;
            low = 0x80;
            high = 0xBF;
            ++good;
        }
        if (good == length)
            text.append(bytes.substr(i, length));
        else
            text += replacement;
        // Only the bytes that fitted are skipped, so the byte that broke the sequence is read
        // again as a lead: E2 82 41 gives one U+FFFD and then "A".
        i += good;
    }
    return text;
}

std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return lines;
}

std::vector<std::string_view> split_on(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    while (true) {
        auto cut = text.find(separator);
        pieces.push_back(text.substr(0, cut));
        if (cut == std::string_view::npos)
            return pieces;
        // A separator at the very end leaves an empty rest, which the next round adds as a last
        // piece: "a," gives "a" and "".
        text.remove_prefix(cut + 1);
    }
}

}

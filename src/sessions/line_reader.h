#pragma once

// Lines of a transcript file, read through one buffer: each line without its line feed (a last line
// without one counts), at most `limit` bytes of the file in all, and lines longer than `keep` bytes
// consumed to their end without being kept.

#include "platform/fd.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ostley::sessions {

class LineReader {
public:
    enum class Read : std::uint8_t {
        Line, // `line()` holds it, valid until the next call
        Overlong, // a line longer than `keep`, skipped
        End, // the end of the file or of the limit, or a read error
    };

    // `chunk` is how much is asked of the file at a time; a reader that needs only the first lines
    // keeps it small.
    LineReader(platform::Fd const& file, std::uint64_t limit = UINT64_MAX, std::size_t keep = SIZE_MAX, std::size_t chunk = 262'144);

    Read next();
    std::string_view line() const { return m_line; }
    bool failed() const { return m_failed; }

private:
    bool fill();

    platform::Fd const& m_file;
    std::uint64_t m_left;
    std::size_t m_keep;
    std::size_t m_chunk;
    std::unique_ptr<char[]> m_buffer; // not cleared: it is only read where it was filled
    std::size_t m_capacity { 0 };
    std::size_t m_start { 0 }; // the unread bytes are m_buffer[m_start, m_end)
    std::size_t m_end { 0 };
    bool m_eof { false };
    bool m_failed { false };
    std::string_view m_line;
};

}

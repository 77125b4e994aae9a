#pragma once

// Lines of a transcript file, read through one buffer: each line without its line feed (a last line
// without one counts), at most `limit` bytes of the file in all, and lines longer than `keep` bytes
// consumed to their end without being kept.

#include "platform/fd.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::sessions {

// A reader's buffer, which a thread that reads many files one after the other keeps from file to
// file: its pages are touched once, and a small chunk read into it is still in the processor's
// cache when the line is looked at.
struct LineBuffer {
    std::unique_ptr<char[]> bytes; // not cleared: it is only read where it was filled
    std::size_t capacity { 0 };
};

// Buffers kept from one wave of reads to the next: a wave takes one for each of its threads and
// gives them back, so their pages are touched once for many waves and are not given back to the
// system in the middle of one, which on some machines stops every thread of the process for a
// moment. A buffer that grew for a very long line is dropped instead of kept.
class LineBufferShelf {
public:
    LineBuffer take();
    void give_back(LineBuffer buffer);

private:
    std::mutex m_mutex;
    std::vector<LineBuffer> m_buffers;
};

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
    // The same through `buffer`, which must outlive the reader.
    LineReader(platform::Fd const& file, LineBuffer& buffer, std::uint64_t limit, std::size_t keep, std::size_t chunk);

    LineReader(LineReader const&) = delete;
    LineReader& operator=(LineReader const&) = delete;

    Read next();
    std::string_view line() const { return m_line; }
    // Whether the line is UTF-8. The bytes are checked many lines at a time, from the line's start to
    // the last line feed read so far, and each only once while they hold; a line among bytes that
    // are not all UTF-8 is checked alone.
    bool line_is_utf8();
    bool failed() const { return m_failed; }

private:
    bool fill();

    platform::Fd const& m_file;
    std::uint64_t m_left;
    std::size_t m_keep;
    std::size_t m_chunk;
    LineBuffer m_own;
    LineBuffer& m_buffer;
    std::size_t m_start { 0 }; // the unread bytes are m_buffer[m_start, m_end)
    std::size_t m_end { 0 };
    // The bytes before m_sound are UTF-8 (from the start of the line that checked them); those
    // before m_unsound are not all UTF-8. Both are reset when the buffer moves.
    std::size_t m_sound { 0 };
    std::size_t m_unsound { 0 };
    bool m_eof { false };
    bool m_failed { false };
    std::string_view m_line;
};

}

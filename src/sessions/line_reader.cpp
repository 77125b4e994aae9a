#include "sessions/line_reader.h"

#include "base/utf8.h"
#include "platform/regular_files.h"

#include <algorithm>
#include <cstring>

namespace ostley::sessions {

namespace {

// The most a kept buffer holds: a summary's reads fill a quarter of it, a line longer than the rest
// makes it grow past it.
constexpr std::size_t KeptCapacity = 1'048'576;
constexpr std::size_t SummaryCapacity = KeptCapacity / 4;

}

LineBuffer LineBufferShelf::take()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_buffers.empty()) {
            auto buffer = std::move(m_buffers.back());
            m_buffers.pop_back();
            return buffer;
        }
    }
    // A new buffer is made as large as a summary's reads fill it: grown from nothing, it was copied
    // twice on the way, and each copy it left behind was given back to the system, which on some
    // machines stops every other thread of the process for a moment.
    return { std::make_unique_for_overwrite<char[]>(SummaryCapacity), SummaryCapacity };
}

void LineBufferShelf::give_back(LineBuffer buffer)
{
    if (buffer.capacity == 0 || buffer.capacity > KeptCapacity)
        return;
    std::lock_guard lock(m_mutex);
    m_buffers.push_back(std::move(buffer));
}

LineReader::LineReader(platform::Fd const& file, std::uint64_t limit, std::size_t keep, std::size_t chunk)
    : m_file(file)
    , m_left(limit)
    , m_keep(keep)
    , m_chunk(chunk)
    , m_buffer(m_own)
{
}

LineReader::LineReader(platform::Fd const& file, LineBuffer& buffer, std::uint64_t limit, std::size_t keep, std::size_t chunk)
    : m_file(file)
    , m_left(limit)
    , m_keep(keep)
    , m_chunk(chunk)
    , m_buffer(buffer)
{
}

// Reads more bytes after the unread ones, moving those to the front first; false when nothing came.
bool LineReader::fill()
{
    if (m_eof)
        return false;
    if (m_start > 0) {
        std::memmove(m_buffer.bytes.get(), m_buffer.bytes.get() + m_start, m_end - m_start);
        m_end -= m_start;
        m_start = 0;
    }
    m_sound = 0;
    m_unsound = 0;
    std::size_t wanted = std::size_t(std::min<std::uint64_t>(m_chunk, m_left));
    if (wanted == 0) {
        m_eof = true;
        return false;
    }
    if (m_buffer.capacity < m_end + wanted) {
        auto capacity = std::max(m_end + wanted, m_buffer.capacity * 2);
        auto grown = std::make_unique_for_overwrite<char[]>(capacity);
        if (m_end > 0)
            std::memcpy(grown.get(), m_buffer.bytes.get(), m_end);
        m_buffer.bytes = std::move(grown);
        m_buffer.capacity = capacity;
    }
    auto count = platform::read_some(m_file, m_buffer.bytes.get() + m_end, wanted);
    if (!count || *count == 0) {
        m_failed = !count;
        m_eof = true;
        return false;
    }
    m_end += *count;
    m_left -= *count;
    return true;
}

LineReader::Read LineReader::next()
{
    std::size_t searched = m_start;
    bool skipping = false;
    while (true) {
        auto const* begin = m_buffer.bytes.get();
        auto const* feed = m_end > searched ? static_cast<char const*>(std::memchr(begin + searched, '\n', m_end - searched)) : nullptr;
        if (feed) {
            std::size_t at = std::size_t(feed - begin);
            m_line = std::string_view(begin + m_start, at - m_start);
            m_start = at + 1;
            return skipping || m_line.size() > m_keep ? Read::Overlong : Read::Line;
        }
        if (m_end - m_start > m_keep) {
            // Too long to keep: what is held so far is dropped, the rest is read past.
            skipping = true;
            m_start = m_end;
        }
        searched = m_end - m_start;
        bool more = fill();
        searched = m_start + searched;
        if (!more) {
            if (m_end == m_start && !skipping)
                return Read::End;
            m_line = std::string_view(m_buffer.bytes.get() + m_start, m_end - m_start);
            m_start = m_end;
            return skipping || m_line.size() > m_keep ? Read::Overlong : Read::Line;
        }
    }
}

bool LineReader::line_is_utf8()
{
    auto const* begin = m_buffer.bytes.get();
    if (m_line.empty())
        return true;
    std::size_t start = std::size_t(m_line.data() - begin);
    std::size_t end = start + m_line.size();
    if (end <= m_sound)
        return true;
    if (end <= m_unsound)
        return is_utf8(m_line);
    // A line feed is plain ASCII, so the span up to the last one is UTF-8 exactly when each of its
    // lines is.
    auto const* feed = m_end > end ? static_cast<char const*>(::memrchr(begin + end, '\n', m_end - end)) : nullptr;
    std::size_t span_end = feed ? std::size_t(feed - begin) : end;
    if (is_utf8(std::string_view(begin + start, span_end - start))) {
        m_sound = span_end;
        return true;
    }
    m_unsound = span_end;
    return is_utf8(m_line);
}

}

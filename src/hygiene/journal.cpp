#include "hygiene/journal.h"

#include "json/reader.h"
#include "json/writer.h"
#include "platform/atomic_write.h"
#include "platform/folder.h"
#include "platform/regular_files.h"

namespace ostley::hygiene {

Result<void> Journal::write(json::Value const& note) const
{
    return write_atomic(m_path, json::write_compact(note));
}

void Journal::clear() const
{
    (void)platform::remove_path(m_path);
}

std::optional<json::Value> Journal::read() const
{
    auto text = platform::read_regular_file(m_path);
    if (!text)
        return std::nullopt;
    auto note = json::parse(*text);
    if (!note || !note->is_object())
        return std::nullopt;
    return std::move(*note);
}

std::string journal_text(json::Value const& note, std::string_view key)
{
    auto const* value = note.find(key);
    return value && value->is_string() ? value->as_string() : std::string();
}

}

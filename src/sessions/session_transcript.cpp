#include "sessions/session_transcript.h"

#include "json/writer.h"
#include "platform/folder.h"
#include "platform/recycle_bin.h"
#include "platform/regular_files.h"
#include "json/skim.h"
#include "sessions/redact.h"
#include "sessions/session_id.h"
#include "sessions/session_store.h"
#include "sessions/transcript_text.h"
#include "base/unicode_text.h"

#include <fmt/format.h>

#include <algorithm>

namespace ostley::sessions {

namespace fs = std::filesystem;

namespace {

bool is_transcript_id(std::string_view id)
{
    return id.find_first_of("/\\:") == std::string_view::npos && id.find("..") == std::string_view::npos;
}

bool is_deletion_id(std::string_view id)
{
    return !id.empty() && std::ranges::all_of(id, is_session_id_char);
}

}

std::string read_session_transcript(fs::path const& folder, std::string_view id)
{
    if (!is_transcript_id(id))
        return "[]";
    auto text = platform::read_regular_file(folder / fmt::format("{}.json", id));
    if (!text)
        return "[]";
    json::SkimDocument document;
    if (!document.parse(*text))
        return "[]";
    json::Writer writer;
    writer.begin_array();
    if (auto messages = document.root().find("messages"); messages && messages->is_array()) {
        for (json::SkimItems items(*messages); items.next();) {
            auto message = items.value();
            auto role = message.find("role");
            auto role_text = role ? role->string() : std::nullopt;
            if (!role_text)
                continue;
            auto content = content_text(message.find("content"));
            if (trim_unicode(content).empty())
                continue;
            writer.begin_object();
            writer.key("role");
            writer.string(*role_text);
            writer.key("text");
            writer.string(redact_secrets(content));
            writer.end_object();
        }
    }
    writer.end_array();
    return writer.take();
}

std::string agent_session_transcript(std::string_view id)
{
    auto folder = agent_sessions_dir();
    return folder ? read_session_transcript(*folder, id) : std::string("[]");
}

std::uint64_t delete_agent_session_files(std::vector<std::string> const& ids)
{
    auto folder = agent_sessions_dir();
    if (!folder)
        return 0;
    std::uint64_t moved = 0;
    for (auto const& id : ids) {
        if (!is_deletion_id(id))
            continue;
        auto file = *folder / fmt::format("{}.json", id);
        auto status = platform::path_status(file, platform::Links::NoFollow);
        if (!status || status->kind == platform::EntryKind::Link || status->kind == platform::EntryKind::Folder)
            continue;
        if (platform::move_to_recycle_bin(file))
            ++moved;
    }
    return moved;
}

bool is_session_resumable(std::string_view id)
{
    if (!is_session_id(id))
        return false;
    auto folder = agent_sessions_dir();
    if (!folder)
        return false;
    auto text = platform::read_regular_file(*folder / fmt::format("{}.json", id));
    if (!text)
        return false;
    json::SkimDocument document;
    if (!document.parse(*text))
        return false;
    auto own_id = document.root().find("id");
    auto messages = document.root().find("messages");
    return own_id && own_id->is_string_equal(id) && messages && messages->is_array();
}

}

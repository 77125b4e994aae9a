#include "sessions/session_touched.h"

#include "json/reader.h"
#include "platform/known_folders.h"
#include "platform/regular_files.h"
#include "sessions/provenance.h"
#include "sessions/session_id.h"
#include "sessions/session_store.h"
#include "sessions/tool_calls.h"
#include "sessions/transcript_text.h"

#include <fmt/format.h>

namespace ostley::sessions {

namespace fs = std::filesystem;

namespace {

// The session file parsed, or null when it cannot be read or parsed (the id is checked first).
json::Value read_session(fs::path const& folder, std::string_view id)
{
    auto text = platform::read_regular_file(folder / fmt::format("{}.json", id));
    if (!text)
        return {};
    auto parsed = json::parse_value(*text);
    return parsed ? std::move(*parsed) : json::Value();
}

// The first 500 paths of an authored-files record; none unless it holds an array of strings
// `written`. Other members, which later writers may add, are no reason to refuse it.
std::vector<std::string> authored_paths(std::string_view text)
{
    auto parsed = json::parse_value(text);
    auto const* written = parsed ? parsed->find("written") : nullptr;
    if (!written || !written->is_array())
        return {};
    std::vector<std::string> paths;
    for (auto const& path : written->as_array()) {
        if (!path.is_string())
            return {};
        if (paths.size() < MaxTouched)
            paths.push_back(path.as_string());
    }
    return paths;
}

std::string folder_of(json::Value const& session)
{
    auto const* cwd = session.find("cwd");
    return cwd && cwd->is_string() ? cwd->as_string() : std::string();
}

// The session file when the id is valid and the file holds a message list.
std::optional<json::Value> session_with_messages(fs::path const& sessions_folder, std::string_view id)
{
    if (!is_session_id(id))
        return std::nullopt;
    auto session = read_session(sessions_folder, id);
    auto const* messages = session.find("messages");
    if (!messages || !messages->is_array())
        return std::nullopt;
    return session;
}

}

std::vector<std::string> session_touched_files(fs::path const& sessions_folder, std::string_view id)
{
    auto session = session_with_messages(sessions_folder, id);
    if (!session)
        return {};
    auto const& messages = session->find("messages")->as_array();
    auto succeeded = successful_call_ids(messages);
    std::vector<std::string> named;
    for (auto const& message : messages) {
        if (auto const* blocks = message_blocks(message)) {
            for (auto const& block : *blocks) {
                auto const* type = block.find("type");
                auto const* call = block.find("id");
                if (!type || !type->is_string() || type->as_string() != "tool_use" || !call || !call->is_string() || !succeeded.contains(call->as_string()))
                    continue;
                auto const* name = block.find("name");
                auto const* input = block.find("input");
                if (auto path = tool_input_paths(name && name->is_string() ? name->as_string() : std::string(), input ? *input : json::Value()))
                    insert_touched(named, *path);
            }
        }
    }
    std::string cwd = folder_of(*session);
    std::vector<std::string> touched;
    for (auto const& path : named)
        insert_touched(touched, normalize_touched_path(cwd, path));
    return touched;
}

void merge_session_provenance(Provenance& provenance, std::string_view id, std::optional<fs::path> const& authored_folder, fs::path const& sessions_folder)
{
    if (!is_session_id(id))
        return;
    provenance.session = std::string(id);
    if (authored_folder) {
        if (auto text = platform::read_regular_file(*authored_folder / fmt::format("{}.json", id))) {
            for (auto const& path : authored_paths(*text)) {
                if (!insert_touched(provenance.touched, path) && provenance.touched.size() >= MaxTouched)
                    break;
            }
        }
    }
    for (auto const& path : session_touched_files(sessions_folder, id))
        insert_touched(provenance.touched, path);
}

std::vector<std::string> read_session_touched(std::string_view id)
{
    auto folder = agent_sessions_dir();
    if (!folder)
        return {};
    std::optional<fs::path> authored;
    if (auto home = platform::ostley_home())
        authored = *home / "authored";
    Provenance provenance;
    merge_session_provenance(provenance, id, authored, *folder);
    return provenance.touched;
}

std::vector<WriteRecord> list_session_writes(fs::path const& sessions_folder, std::string_view id)
{
    auto session = session_with_messages(sessions_folder, id);
    if (!session)
        return {};
    return successful_tool_calls(session->find("messages")->as_array(), folder_of(*session));
}

std::vector<WriteRecord> agent_session_writes(std::string_view id)
{
    auto folder = agent_sessions_dir();
    return folder ? list_session_writes(*folder, id) : std::vector<WriteRecord> {};
}

}

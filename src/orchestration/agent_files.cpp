#include "orchestration/agent_files.h"

#include "base/utf8.h"
#include "orchestration/run_ids.h"
#include "platform/known_folders.h"
#include "platform/root_reads.h"
#include "json/reader.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostley::orchestration {

std::optional<std::filesystem::path> agent_sessions_folder()
{
    auto home = platform::home_folder();
    if (!home)
        return std::nullopt;
    return *home / ".nestrel" / "agent" / "sessions";
}

std::optional<std::string> read_bounded_in_root(
    std::string_view root, std::vector<std::string> const& components, std::uint64_t limit)
{
    auto file = platform::join_no_symlink(root, components);
    if (!file)
        return std::nullopt;
    struct stat info { };
    if (::fstat(file->get(), &info) != 0 || !S_ISREG(info.st_mode) || std::uint64_t(info.st_size) > limit)
        return std::nullopt;
    std::string text;
    text.resize(std::size_t(limit) + 1);
    std::size_t filled = 0;
    while (filled < text.size()) {
        auto got = ::read(file->get(), text.data() + filled, text.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        filled += std::size_t(got);
    }
    // A file that grew past the limit while it was read is refused like one that was too large.
    if (filled > limit)
        return std::nullopt;
    text.resize(filled);
    if (!is_utf8(text))
        return std::nullopt;
    return text;
}

std::optional<json::Value> read_session_record(std::filesystem::path const& folder, std::string_view id)
{
    auto text = read_bounded_in_root(folder.string(), { std::string(id) + ".json" }, session_record_limit);
    if (!text)
        return std::nullopt;
    auto value = json::parse(*text);
    if (!value)
        return std::nullopt;
    return std::move(*value);
}

std::vector<std::string> list_session_ids(std::filesystem::path const& folder)
{
    std::vector<std::string> ids;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return ids;
    while (auto* entry = ::readdir(listing)) {
        std::string_view name(entry->d_name);
        if (!name.ends_with(".json"))
            continue;
        auto stem = name.substr(0, name.size() - 5);
        if (is_session_name(stem, 80))
            ids.emplace_back(stem);
    }
    ::closedir(listing);
    return ids;
}

std::int64_t time_key(json::Value const* value)
{
    if (!value)
        return 0;
    if (value->kind() == json::Kind::NegInt)
        return value->as_i64();
    if (value->kind() == json::Kind::PosInt && value->as_u64() <= std::uint64_t(INT64_MAX))
        return std::int64_t(value->as_u64());
    return 0;
}

}

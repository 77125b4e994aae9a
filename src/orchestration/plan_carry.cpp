#include "orchestration/plan_read.h"

#include "base/utf8.h"
#include "platform/fd.h"
#include "platform/nofollow_fs.h"
#include "platform/root_reads.h"
#include "json/reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace ostley::orchestration {

namespace {

    // The plan file names of a plans folder, in listing order, at most the carry limit.
    std::vector<std::string> plan_names(platform::Fd folder)
    {
        std::vector<std::string> names;
        DIR* listing = ::fdopendir(folder.release());
        if (!listing)
            return names;
        while (auto* entry = ::readdir(listing)) {
            std::string_view name(entry->d_name);
            if (!name.ends_with(".json") || !is_utf8(name))
                continue;
            if (!is_safe_name(name.substr(0, name.size() - 5)))
                continue;
            names.emplace_back(name);
            if (names.size() == plan_carry_limit)
                break;
        }
        ::closedir(listing);
        return names;
    }

    bool write_all(int fd, std::string_view bytes)
    {
        while (!bytes.empty()) {
            auto written = ::write(fd, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    // Creates `name` in the folder only when nothing is there, and writes the text into it.
    bool create_new(int folder, std::string const& name, std::string_view text)
    {
        platform::Fd file(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file)
            return false;
        if (write_all(file.get(), text))
            return true;
        ::unlinkat(folder, name.c_str(), 0);
        return false;
    }

    struct PlanStamp {
        std::string id;
        std::string updated_at;
    };

    std::optional<PlanStamp> plan_stamp(std::string_view text)
    {
        auto value = json::parse(text);
        if (!value)
            return std::nullopt;
        auto const* id = value->find("id");
        auto const* updated = value->find("updated_at");
        if (!id || !id->is_string() || !updated || !updated->is_string())
            return std::nullopt;
        return PlanStamp { id->as_string(), updated->as_string() };
    }

    // Whether the source's plan is a newer version of the destination's.
    bool supersedes(std::string_view source, std::string_view destination)
    {
        auto from = plan_stamp(source);
        auto to = plan_stamp(destination);
        return from && to && from->id == to->id && from->updated_at > to->updated_at;
    }

    void carry_plan(
        std::string const& source_root, std::string const& destination_root, int destination, std::string const& name)
    {
        auto source = platform::read_file_in_root(source_root, { ".nestrel", "plans", name });
        if (!source || !*source)
            return;
        struct stat info { };
        if (::fstatat(destination, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            create_new(destination, name, **source);
            return;
        }
        if (S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode))
            return;
        auto kept = platform::read_file_in_root(destination_root, { ".nestrel", "plans", name });
        if (!kept || !*kept || !supersedes(**source, **kept))
            return;
        // A reader sees the old record or the new one, never half of it.
        auto temporary = fmt::format(".{}.{}.keep", name, ::getpid());
        if (!create_new(destination, temporary, **source))
            return;
        if (::renameat(destination, temporary.c_str(), destination, name.c_str()) != 0)
            ::unlinkat(destination, temporary.c_str(), 0);
    }

}

void read_task_plans(std::string_view worktree, std::string_view project)
{
    std::error_code error;
    auto source_root = std::filesystem::canonical(std::filesystem::path(worktree), error).string();
    if (error)
        return;
    auto destination_root = plan_root(project);
    if (!destination_root)
        return;
    auto source_plans = platform::join_no_symlink(source_root, { ".nestrel", "plans" });
    if (!source_plans)
        return;
    struct stat info { };
    if (::fstat(source_plans->get(), &info) != 0 || !S_ISDIR(info.st_mode))
        return;
    auto names = plan_names(std::move(*source_plans));
    if (names.empty())
        return;
    auto destination = platform::open_folder_beneath(*destination_root, ".nestrel/plans", platform::CreateMissing::Yes);
    if (!destination)
        return;
    create_new(destination->get(), ".gitignore", "*\n");
    for (auto const& name : names)
        carry_plan(source_root, *destination_root, destination->get(), name);
}

}

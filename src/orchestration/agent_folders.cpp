/*
 * Resolves folder paths and lists sub-folders with their change times. list_real_folders keeps the
 * listing order, so a caller that wants the newest first passes the result on to
 * sort_newest_first.
 */
#include "orchestration/agent_folders.h"

#include "platform/folder.h"
#include "platform/system_error.h"
#include "tools/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>

namespace ostley::orchestration {

Result<std::string> canonical_folder(std::string_view folder)
{
    auto resolved = platform::real_path(std::string(folder));
    if (!resolved)
        return fail(fmt::format("{}: {}", folder, resolved.error().text));
    // Every caller opens it as a folder: a file would fail there in the system's words.
    if (!platform::is_folder(*resolved))
        return fail(fmt::format("{}: it is a file, not a folder", folder));
    return resolved->string();
}

Result<std::vector<FolderEntry>> list_real_folders(platform::Fd folder)
{
    auto listed = platform::list_folder_entries(folder);
    if (!listed)
        return fail("the folder could not be listed");
    std::vector<FolderEntry> entries;
    for (auto const& entry : *listed) {
        // A name with invalid UTF-8 is stored with replacements and then no longer matches the
        // name on disk.
        if (entry.kind == platform::EntryKind::Folder)
            entries.push_back(FolderEntry { tools::decode_utf8_lossy(entry.name), entry.modified_ns });
    }
    return entries;
}

void sort_newest_first(std::vector<FolderEntry>& entries)
{
    std::sort(entries.begin(), entries.end(), [](FolderEntry const& a, FolderEntry const& b) {
        // std::sort doesn't keep equal elements in order, so the name decides ties: b at 5, c at 9
        // and a at 5 come out as c, a, b.
        if (a.mtime_ns != b.mtime_ns)
            return a.mtime_ns > b.mtime_ns;
        return a.name < b.name;
    });
}

}

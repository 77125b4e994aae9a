/*
 * Serves file text and folder listings from beneath guard.root. project_file_view and
 * project_tree_listing take the same path: resolve_rel turns the request into a normalised,
 * permitted relative path, open_no_follow opens it from the root, and the content is read from
 * that handle. doc_heads repeats the file view over a list of paths, such as the one
 * file_entry_paths draws from a listing. Nothing is kept between calls, so each request opens the
 * root afresh.
 */
#include "analysis/ask_fs.h"

#include "platform/folder.h"
#include "platform/system_error.h"
#include "tools/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>

namespace ostley::analysis {

namespace {

    constexpr std::size_t binary_probe = 8192;
    constexpr std::uint64_t doc_head_cap = 16'384;

    std::string os_text(int error)
    {
        return platform::system_error_text(error);
    }

    bool starts_with_drive(std::string_view component)
    {
        return component.size() >= 2 && component[1] == ':'
            && ((component[0] >= 'A' && component[0] <= 'Z') || (component[0] >= 'a' && component[0] <= 'z'));
    }

    std::string_view kind_word(platform::EntryKind kind)
    {
        // A FIFO or a device counts as a file too; such an entry is listed, but project_file_view
        // refuses to read it.
        switch (kind) {
        case platform::EntryKind::Link:
            return "symlink";
        case platform::EntryKind::Folder:
            return "dir";
        default:
            return "file";
        }
    }

}

// src/./a/../b.cpp becomes src/b.cpp, while a/../../b gives nothing, since the second ".." finds
// no component left to drop. A backslash separates as well, so src\b.cpp also gives src/b.cpp.
std::optional<std::string> normalize_rel_path(std::string_view path)
{
    if (!path.empty() && (path.front() == '/' || path.front() == '\\'))
        return std::nullopt;
    std::vector<std::string_view> kept;
    bool first = true;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = path.size();
        auto component = path.substr(start, end - start);
        start = end + 1;
        if (component.empty())
            continue;
        // A drive prefix is looked for in the first component alone: C:/x and C:x are refused,
        // while the c:x in src/c:x is kept as a name.
        if (first && starts_with_drive(component))
            return std::nullopt;
        first = false;
        if (component == ".")
            continue;
        if (component == "..") {
            if (kept.empty())
                return std::nullopt;
            kept.pop_back();
            continue;
        }
        kept.push_back(component);
    }
    std::string joined;
    for (auto component : kept) {
        if (!joined.empty())
            joined += '/';
        joined += tools::decode_utf8_lossy(component);
    }
    return joined;
}

Result<std::string> resolve_rel(FsGuard const& guard, std::string_view path, bool is_folder)
{
    auto normalised = normalize_rel_path(path);
    if (!normalised)
        return fail(fmt::format("refused: {} is outside the workspace", path));
    // The root itself is the empty text and skips the deny check. For a path below it, is_folder
    // tells that check what the caller means to open.
    if (!normalised->empty())
        if (auto refusal = secret_deny_check(guard, *normalised, is_folder))
            return fail(std::move(*refusal));
    return std::move(*normalised);
}

Result<platform::Fd> open_no_follow(FsGuard const& guard, std::string_view normalised)
{
    auto root = platform::Folder::open(guard.root);
    if (!root)
        return fail(root.error().text);
    auto opened = root->open_entry(normalised);
    if (opened)
        return std::move(*opened);
    switch (opened.error().failure) {
    case platform::FileFailure::NotFound:
    case platform::FileFailure::NotFolder:
        return fail(fmt::format("not found: {}", normalised));
    case platform::FileFailure::Link:
        return fail(fmt::format("refused: {} goes through a symlink (not followed)", normalised));
    default:
        return fail(opened.error().text);
    }
}

Result<FileView> project_file_view(FsGuard const& guard, std::string_view path, std::uint64_t byte_cap)
{
    auto rel = TRY(resolve_rel(guard, path, false));
    auto file = TRY(open_no_follow(guard, rel));
    auto status = platform::status_of(file.get());
    if (!status)
        return fail(os_text(errno));
    // Checked on the open handle: the entry may have changed since the walk. A FIFO or a device is
    // never read either, so nothing can stall the request.
    if (status->kind != platform::EntryKind::File)
        return fail(fmt::format("not a file: {}", rel));
    // With a cap of 16,384 a file of 20,000 bytes gives its first 16,384 as text, size 20,000 and
    // truncated true. A character split by the cut shows as U+FFFD.
    auto size = status->size;
    auto bytes = platform::read_up_to(file.get(), std::min(size, byte_cap));
    if (!bytes)
        return fail(os_text(bytes.error()));
    // Only the first 8,192 bytes are searched, so a NUL further on does not make the file binary.
    if (std::string_view(*bytes).substr(0, binary_probe).find('\0') != std::string_view::npos)
        return fail(fmt::format("binary file: {}", rel));
    return FileView { rel, tools::decode_utf8_lossy(*bytes), size, size > byte_cap };
}

Result<ProjectTree> project_tree_listing(FsGuard const& guard, std::string_view path, std::size_t entry_cap)
{
    auto rel = TRY(resolve_rel(guard, path, true));
    auto folder = TRY(open_no_follow(guard, rel));
    // The entries are read from the handle the walk opened, so the folder listed is the one checked.
    auto listed = platform::read_folder_entries(folder.get());
    if (!listed)
        return fail(os_text(listed.error()));

    ProjectTree tree;
    tree.rel = rel;
    std::vector<TreeEntry> kept;
    for (auto const& entry : *listed) {
        auto name = tools::decode_utf8_lossy(entry.name);
        auto entry_rel = rel.empty() ? name : fmt::format("{}/{}", rel, name);
        auto kind = kind_word(entry.kind);
        // Hidden entries are counted before the cap applies, so the count covers the whole folder;
        // entries dropped by the cap show only in truncated.
        if (secret_deny_check(guard, entry_rel, kind == "dir")) {
            ++tree.hidden;
            continue;
        }
        kept.push_back(TreeEntry { std::move(name), std::move(entry_rel), std::string(kind) });
    }
    // Has to come before the cut: folders first, then names in byte order, so the cap takes off
    // the end of this order and not whatever the system happened to list last.
    std::ranges::stable_sort(kept, [](TreeEntry const& a, TreeEntry const& b) {
        bool a_dir = a.kind == "dir";
        bool b_dir = b.kind == "dir";
        if (a_dir != b_dir)
            return a_dir;
        return a.name < b.name;
    });
    if (kept.size() > entry_cap) {
        kept.resize(entry_cap);
        tree.truncated = true;
    }
    tree.entries = std::move(kept);
    return tree;
}

std::vector<std::string> file_entry_paths(std::vector<TreeEntry> const& entries)
{
    std::vector<std::string> paths;
    for (auto const& entry : entries)
        if (entry.kind == "file")
            paths.push_back(entry.rel);
    return paths;
}

std::vector<std::string> doc_heads(FsGuard const& guard, std::vector<std::string> const& paths)
{
    std::vector<std::string> heads;
    heads.reserve(paths.size());
    for (auto const& path : paths) {
        auto view = project_file_view(guard, path, doc_head_cap);
        // A failed view adds an empty text, so that heads[i] stays the head of paths[i].
        heads.push_back(view ? std::move(view->text) : std::string());
    }
    return heads;
}

}

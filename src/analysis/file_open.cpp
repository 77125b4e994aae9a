/*
 * Turns a project-relative path into the real file it names and hands that file to the shell,
 * which opens it in its default application or shows it in its folder. The text of the path is
 * checked before the disk is touched, and the resolved path is checked again afterwards. The kind
 * is then chosen from the resolved name, so a link is judged by the file it leads to.
 */
#include "analysis/file_open.h"

#include "analysis/text_rules.h"
#include "base/utf8.h"
#include "platform/folder.h"
#include "platform/system_error.h"
#include "platform/webview_shell.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>

namespace ostley::analysis {

namespace {

    namespace fs = std::filesystem;

    constexpr std::array document_extensions = { "md", "mdx", "txt", "rst", "yml", "ini", "cfg", "csv", "log", "json", "yaml", "toml",
        "conf", "lock", "jsonl", "properties" };
    constexpr std::array source_extensions = { "py", "ts", "tsx", "js", "jsx", "mjs", "cjs", "rs", "go", "rb", "php", "java", "kt", "swift",
        "c", "h", "cc", "cpp", "hpp", "cs", "m", "scala", "ex", "exs", "erl", "dart", "lua", "r", "sql", "vue", "svelte", "css", "scss",
        "less", "graphql", "proto", "tf", "gradle", "erb", "blade" };
    constexpr std::size_t rel_limit = 300;

    // Backslash, colon, control characters and bytes beyond ASCII are refused, so a project file
    // with such a character in its path cannot be opened this way.
    bool allowed_character(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::string_view("_.@+-/ ").find(c) != std::string_view::npos;
    }

    bool is_repo_relative(std::string_view rel)
    {
        if (rel.empty() || rel.size() > rel_limit || rel.starts_with('/') || !std::ranges::all_of(rel, allowed_character))
            return false;
        // Walks the segments between slashes. "src/a.ts" passes; "src//a.ts" and "src/" each yield
        // an empty segment and fail, and so does "a/../b", even though it would stay inside the
        // project.
        std::size_t start = 0;
        while (true) {
            auto slash = rel.find('/', start);
            auto segment = rel.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
            if (segment.empty() || segment == "." || segment == "..")
                return false;
            if (slash == std::string_view::npos)
                return true;
            start = slash + 1;
        }
    }

}

Result<std::string> resolve_repo_file(std::string_view root, std::string_view rel)
{
    if (!is_repo_relative(rel))
        return fail("not a repo-relative path");
    // The root is resolved as well because the target comes back with its links followed. Against
    // an unresolved root that is itself reached through a link, files inside the project would
    // look as if they lay outside.
    auto canonical_root = platform::real_path(fs::path(std::string(root)));
    if (!canonical_root)
        return fail("the project folder is not available");
    // Joining relies on the check above: an absolute right-hand side would replace the root
    // instead of extending it.
    auto target = platform::real_path(*canonical_root / std::string(rel));
    if (!target)
        return fail(fmt::format("{} does not exist", rel));
    // The check of the text cannot see links; one inside the project that leads out of it is
    // caught here.
    if (!lies_within(*canonical_root, *target))
        return fail(fmt::format("{} is outside the project", rel));
    auto status = platform::path_status(*target);
    if (!status)
        return fail(platform::system_error_text(errno));
    if (status->kind != platform::EntryKind::File)
        return fail(fmt::format("{} is not a file", rel));
    return target->string();
}

OpenKind open_kind_for(std::string_view path)
{
    auto name = fs::path(std::string(path)).filename().string();
    auto found = name_extension(name);
    if (found.empty() || !is_utf8(found))
        return OpenKind::Other;
    // Both tables hold lower-case entries, so "README.MD" is looked up as "md".
    auto extension = lower_ascii(found);
    if (std::ranges::find(document_extensions, extension) != document_extensions.end())
        return OpenKind::Document;
    if (std::ranges::find(source_extensions, extension) != source_extensions.end())
        return OpenKind::Source;
    return OpenKind::Other;
}

std::optional<std::string> notepad_path(std::function<std::optional<std::string>(char const*)> const& env)
{
    auto root = env("SystemRoot");
    if (!root || !is_utf8(*root))
        return std::nullopt;
    // "C:\Windows\" and "C:\Windows" both end as "C:\Windows\System32\notepad.exe".
    while (!root->empty() && root->back() == '\\')
        root->pop_back();
    if (root->empty())
        return std::nullopt;
    return *root + "\\System32\\notepad.exe";
}

Result<void> open_project_file(platform::WebviewShell& shell, std::string_view root, std::string_view rel)
{
    auto target = TRY(resolve_repo_file(root, rel));
    switch (open_kind_for(target)) {
    case OpenKind::Document:
        return shell.open_file_by_name(target);
    case OpenKind::Source:
        // The plain editor named by `notepad_path` is a Windows program that this system cannot
        // start: a source file is shown in its folder, as wherever that editor is missing.
        break;
    case OpenKind::Other:
        break;
    }
    return shell.reveal_item(target);
}

}

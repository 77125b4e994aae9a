#include "analysis/export_doc.h"

#include "analysis/text_rules.h"
#include "base/utf8.h"
#include "platform/crypto.h"
#include "platform/folder.h"
#include "platform/webview_shell.h"
#include "tools/text.h"

#include <fmt/format.h>

#include <filesystem>
#include <future>

namespace ostley::analysis {

namespace {

    namespace fs = std::filesystem;

    constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";

    std::string extension_of(fs::path const& path)
    {
        auto name = path.filename().string();
        auto extension = name_extension(name);
        return is_utf8(extension) ? lower_ascii(extension) : std::string();
    }

    std::string joined(std::vector<std::string> const& extensions)
    {
        std::string text;
        for (auto const& extension : extensions)
            text += (text.empty() ? "" : ", .") + extension;
        return text;
    }

    Result<fs::path> canonical_or(fs::path const& path, std::string_view format)
    {
        auto resolved = platform::real_path(path);
        if (!resolved)
            return fail(fmt::format(fmt::runtime(format), resolved.error().text));
        return std::move(*resolved);
    }

    // Walks the parent folders from the project one at a time without following a link, making each
    // missing one, and gives the last folder's canonical path.
    Result<fs::path> walk_inside(fs::path const& root, fs::path const& relative_folder)
    {
        auto top = platform::Folder::open(root);
        if (!top)
            return fail(top.error().text);
        auto last = top->open_folder(relative_folder.string(), platform::CreateMissing::Yes);
        if (!last) {
            auto const& error = last.error();
            switch (error.failure) {
            case platform::FileFailure::Link:
                return fail(fmt::format("{} is a symlink; refusing to write through it", error.path));
            case platform::FileFailure::NotFolder:
                return fail(fmt::format("{} is not a folder", error.path));
            default:
                return fail(fmt::format("could not create {}: {}", error.path, error.text));
            }
        }
        auto resolved = platform::real_path(root / relative_folder);
        if (!resolved)
            return fail(resolved.error().text);
        if (!lies_within(root, *resolved))
            return fail("the path must stay inside the project");
        return std::move(*resolved);
    }

    // The page's absolute path is only the dialog's suggestion: the user's answer is the target.
    Result<std::string> chosen_path(std::string_view path, std::vector<std::string> const& extensions, SaveDialog const& dialog)
    {
        if (!fs::path(std::string(path)).is_absolute())
            return std::string(path);
        auto answer = dialog ? dialog(std::string(path), extensions) : std::nullopt;
        if (!answer)
            return fail("the export was cancelled");
        return std::move(*answer);
    }

    Result<std::string> export_bytes(std::string_view root, std::string_view path, std::vector<std::string> const& extensions,
        std::string_view bytes, bool overwrite, SaveDialog const& dialog)
    {
        auto chosen = TRY(chosen_path(path, extensions, dialog));
        auto target = TRY(resolve_write_path(root, chosen, extensions));
        TRY(write_export(target, bytes, overwrite));
        return tools::decode_utf8_lossy(target);
    }

}

Result<std::string> resolve_write_path(std::string_view root, std::string_view path, std::vector<std::string> const& extensions)
{
    fs::path given { std::string(path) };
    if (std::ranges::find(extensions, extension_of(given)) == extensions.end())
        return fail(fmt::format("an export must be a .{} file", joined(extensions)));
    if (!given.has_filename())
        return fail("no file name");
    if (given.is_absolute()) {
        auto parent = given.parent_path();
        if (parent.empty())
            return fail("no folder");
        auto folder = TRY(canonical_or(parent, "folder not found: {}"));
        return (folder / given.filename()).string();
    }
    fs::path folder;
    bool first = true;
    for (auto const& part : given.parent_path()) {
        if (part.empty() || (part == "." && !first))
            continue;
        if (part == "." || part == ".." || part.has_root_name() || part.has_root_directory())
            return fail("the path must stay inside the project");
        folder /= part;
        first = false;
    }
    auto canonical_root = TRY(canonical_or(fs::path(std::string(root)), "project not found: {}"));
    if (!platform::is_folder(canonical_root))
        return fail(fmt::format("project not found: {} is a file, not a folder", std::string(root)));
    auto last = TRY(walk_inside(canonical_root, folder));
    return (last / given.filename()).string();
}

Result<void> write_export(std::string const& target, std::string_view bytes, bool overwrite)
{
    if (bytes.size() > export_size_limit)
        return fail("the document is too large to export");
    if (!overwrite && platform::path_status(target, platform::Links::NoFollow))
        return fail(fmt::format("{} already exists", target));
    auto folder = fs::path(target).parent_path();
    if (folder.empty())
        return fail("no folder");
    auto opened = platform::Folder::open(folder);
    if (!opened)
        return fail(opened.error().text);
    // A new temporary beside the target, flushed and renamed over it: a reader never sees half.
    auto written = opened->write_atomic(fs::path(target).filename().string(), bytes);
    if (!written)
        return fail(fmt::format("could not write {}: {}", target, written.error().text));
    return {};
}

Result<std::string> export_document(
    std::string_view root, Kind kind, std::string_view path, std::string_view content, bool overwrite, SaveDialog const& dialog)
{
    std::vector<std::string> extensions = kind == Kind::Doc ? std::vector<std::string> { "html", "htm", "md" }
                                                                  : std::vector<std::string> { "svg" };
    return export_bytes(root, path, extensions, content, overwrite, dialog);
}

Result<std::string> export_png_image(
    std::string_view root, std::string_view path, std::string_view data, bool overwrite, SaveDialog const& dialog)
{
    auto decoded = platform::base64_decode(trim_white(data));
    if (!decoded)
        return fail("bad image data: not valid standard Base64");
    if (!decoded->starts_with(png_signature))
        return fail("not a PNG");
    return export_bytes(root, path, { "png" }, *decoded, overwrite, dialog);
}

SaveDialog save_dialog_of(platform::WebviewShell& shell, std::string window_label)
{
    return [&shell, window_label = std::move(window_label)](std::string const& suggested, std::vector<std::string> const& extensions) {
        fs::path path(suggested);
        platform::FileDialogOptions options { platform::FileDialogMode::Save, "Export", path.parent_path().string(),
            path.filename().string(), { platform::FileFilter { "Export", extensions } }, window_label };
        auto chosen = std::make_shared<std::promise<std::vector<std::string>>>();
        auto answer = chosen->get_future();
        shell.show_file_dialog(std::move(options), [chosen](std::vector<std::string> paths) { chosen->set_value(std::move(paths)); });
        auto paths = answer.get();
        return paths.empty() ? std::nullopt : std::optional<std::string>(std::move(paths.front()));
    };
}

}

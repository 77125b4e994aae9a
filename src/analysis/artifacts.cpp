/*
 * Turns one file of a task workspace into a base64 data URL. preview_artifact resolves the
 * workspace and the file, picks a kind from the name asked for and opens the file through
 * open_artifact, whose handle serves the later size check and reads. Text kinds are cut at
 * artifact_text_limit; other kinds are refused above artifact_file_limit. A docx goes to
 * run_pandoc, then to run_soffice, and falls back to its raw bytes.
 */
#include "analysis/artifacts.h"

#include "analysis/artifact_rules.h"
#include "base/utf8.h"
#include "platform/crypto.h"
#include "platform/folder.h"
#include "platform/private_folder.h"
#include "platform/system_error.h"
#include "tools/text.h"
#include "tools/tool_command.h"
#include "worktrees/merge_records.h"

#include <fmt/format.h>

#include <cerrno>
#include <filesystem>

namespace ostley::analysis {

namespace {

    namespace fs = std::filesystem;

    constexpr std::string_view outside = "artifact is outside the task workspace";

    bool has_text(std::string_view text)
    {
        return text.find_first_not_of(" \t\r\n\v\f") != std::string_view::npos;
    }

    // The artifact reached from the resolved workspace one component at a time without following a
    // link, so a link swapped in after the containment check is refused too; a FIFO or a device is
    // never read.
    Result<platform::Fd> open_artifact(fs::path const& root, fs::path const& resolved)
    {
        // For the root /w and the file /w/out/img/a.png this gives out, img and a.png; the root
        // itself gives an empty list and is refused.
        std::vector<std::string> components;
        for (auto const& part : resolved.lexically_relative(root))
            if (part != ".")
                components.push_back(part.string());
        if (components.empty())
            return fail("not a previewable artifact");
        auto folder = platform::open_folder_path(root.string());
        if (!folder)
            return fail(platform::system_error_text(folder.error()));
        auto current = std::move(*folder);
        // The last component is left to open_file_at, so for out, img and a.png the loop opens out
        // and img.
        for (std::size_t i = 0; i + 1 < components.size(); ++i) {
            auto next = platform::open_subfolder(current.get(), components[i]);
            if (!next)
                return fail(std::string(outside)); // a link swapped in after the check
            current = std::move(*next);
        }
        auto opened = platform::open_file_at(current.get(), components.back());
        // ELOOP is what opening a link without following it reports, so it gets the same text as a
        // path outside the workspace.
        if (!opened)
            return fail(opened.error() == ELOOP ? std::string(outside) : platform::system_error_text(opened.error()));
        auto status = platform::status_of(opened->get());
        if (!status)
            return fail(platform::system_error_text(errno));
        if (status->kind != platform::EntryKind::File)
            return fail("not a previewable artifact");
        return std::move(*opened);
    }

    // Each failure gives nothing rather than an error, so that the caller can try the next
    // converter: pandoc not started, past its time limit, a non-zero exit code, or output of white
    // space alone. The "--" keeps a document's name from being read as an option.
    std::optional<std::string> run_pandoc(fs::path const& document)
    {
        auto command = tools::tool_command("pandoc");
        command.args({ "-t", "html", "--quiet", "--", document.string() });
        auto run = command.run_capture({}, std::chrono::duration_cast<std::chrono::milliseconds>(pandoc_time_limit));
        if (!run || run->timed_out || run->exit_code != 0)
            return std::nullopt;
        auto html = tools::decode_utf8_lossy(run->out);
        if (!has_text(html))
            return std::nullopt;
        return html;
    }

    // soffice converts in a private folder of its own, with a profile of its own inside it, so
    // neither the user's office profile nor another user of this computer is involved.
    std::optional<std::string> run_soffice(fs::path const& document)
    {
        auto folder = platform::make_private_folder("ostley-docx-");
        if (!folder)
            return std::nullopt;
        // From here on failures leave html empty instead of returning, so that the folder is
        // removed on each path.
        std::optional<std::string> html;
        auto out = fs::path(*folder) / "out";
        auto command = tools::tool_command("soffice");
        command.args({ fmt::format("-env:UserInstallation=file://{}/profile", *folder), "--headless", "--convert-to", "html", "--outdir",
            out.string(), document.string() });
        auto run = command.run_capture({}, std::chrono::duration_cast<std::chrono::milliseconds>(soffice_time_limit));
        if (run && !run->timed_out && run->exit_code == 0) {
            // The result is looked for under the document's stem: report.docx gives report.html.
            auto converted = out / (document.stem().string() + ".html");
            auto file = platform::open_folder_path(out.string());
            if (file) {
                if (auto opened = platform::open_file_at(file->get(), converted.filename().string())) {
                    auto bytes = platform::read_up_to(opened->get(), artifact_file_limit);
                    if (bytes && is_utf8(*bytes) && has_text(*bytes))
                        html = std::move(*bytes);
                }
            }
        }
        (void)platform::remove_path_tree(*folder);
        return html;
    }

}

std::string_view valid_utf8_prefix(std::string_view bytes)
{
    if (is_utf8(bytes))
        return bytes;
    // Steps over whole characters and stops at the first that is cut off or invalid. Of the bytes
    // 61 62 C3 the first two are kept: C3 announces two bytes, and 2 + 2 is past the size 3.
    std::size_t at = 0;
    while (at < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[at]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (at + length > bytes.size() || !is_utf8(bytes.substr(at, length)))
            break;
        at += length;
    }
    return bytes.substr(0, at);
}

// The bytes "hi" with the type text/html become data:text/html;base64,aGk=. The truncated flag is
// passed on as given, so the caller must know whether it cut the bytes.
ArtifactContent make_artifact_content(std::string_view kind, std::string_view mime, std::string_view bytes, bool truncated)
{
    return ArtifactContent { std::string(kind), std::string(mime), fmt::format("data:{};base64,{}", mime, platform::base64_encode(bytes)),
        truncated };
}

Result<ArtifactContent> preview_artifact(std::string_view cwd, std::string_view path)
{
    auto workspace = worktrees::find_merge_record(cwd);
    if (!artifact_in_workspace(workspace, path))
        return fail(std::string(outside));
    auto canonical_root = platform::real_path(fs::path(workspace));
    // When the root fails, its error is carried over, so the one test below covers both paths.
    auto canonical_path = canonical_root ? platform::real_path(fs::path(std::string(path))) : canonical_root;
    if (!canonical_path)
        return fail(std::string(outside));
    auto const& root = *canonical_root;
    auto const& resolved = *canonical_path;

    // Kind and type come from the path as asked for, not from the resolved one, so a link's own
    // name counts and not its target's.
    auto name = tools::decode_utf8_lossy(fs::path(std::string(path)).filename().string());
    auto kind = artifact_preview_kind(name);
    auto extension = artifact_extension(std::string(path));
    if (kind == "other")
        return fail("not a previewable artifact");
    auto file = TRY(open_artifact(root, resolved));

    if (kind == "code" || kind == "markdown") {
        // One byte past the limit tells a full file from a cut one: 262,144 bytes are sent whole,
        // 262,145 are cut and marked truncated. The cut may split a character, which
        // valid_utf8_prefix then drops.
        auto bytes = platform::read_up_to(file.get(), artifact_text_limit + 1);
        if (!bytes)
            return fail(platform::system_error_text(bytes.error()));
        if (bytes->size() > artifact_text_limit) {
            auto kept = valid_utf8_prefix(std::string_view(*bytes).substr(0, artifact_text_limit));
            return make_artifact_content(kind, artifact_mime_type(extension), kept, true);
        }
        return make_artifact_content(kind, artifact_mime_type(extension), *bytes, false);
    }

    auto status = platform::status_of(file.get());
    if (!status)
        return fail(platform::system_error_text(errno));
    if (status->size > artifact_file_limit)
        return fail("artifact too large to preview");
    // A path that is not UTF-8 skips both converters, and the document is sent raw.
    if (kind == "docx" && is_utf8(resolved.string())) {
        auto html = run_pandoc(resolved);
        if (!html)
            html = run_soffice(resolved);
        if (html)
            return make_artifact_content("html", "text/html", *html, false);
    }
    auto bytes = platform::read_up_to(file.get(), artifact_file_limit + 1);
    if (!bytes)
        return fail(platform::system_error_text(bytes.error()));
    // The file may have grown since its size was taken; the extra byte read shows that.
    if (bytes->size() > artifact_file_limit)
        return fail("artifact too large to preview");
    return make_artifact_content(kind, artifact_mime_type(extension), *bytes, false);
}

}

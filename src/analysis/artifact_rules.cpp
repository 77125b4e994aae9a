/*
 * Answers questions about a file from its path. One static table maps a lower-case extension to a
 * preview kind and a MIME type; the kind is looked up from a file name, which is reduced to its
 * extension first, and the type from an extension the caller has already extracted. The workspace
 * test is separate and resolves both paths on disk.
 */
#include "analysis/artifact_rules.h"

#include "base/utf8.h"
#include "platform/folder.h"

#include <filesystem>
#include <utility>

namespace ostley::analysis {

namespace {

    struct KindRow {
        std::string_view extension;
        std::string_view kind;
        std::string_view mime;
    };

    constexpr std::string_view code_mime = "text/plain;charset=utf-8";
    // Extensions must be lower case and without a dot, because row_of compares them exactly.
    // Source files are given as plain text, so their type does not depend on the language.
    constexpr KindRow rows[] = {
        { "png", "image", "image/png" },
        { "jpg", "image", "image/jpeg" },
        { "jpeg", "image", "image/jpeg" },
        { "gif", "image", "image/gif" },
        { "svg", "image", "image/svg+xml" },
        { "webp", "image", "image/webp" },
        { "pdf", "pdf", "application/pdf" },
        { "htm", "html", "text/html" },
        { "html", "html", "text/html" },
        { "md", "markdown", "text/markdown" },
        { "markdown", "markdown", "text/markdown" },
        { "docx", "docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document" },
        { "ts", "code", code_mime }, { "tsx", "code", code_mime }, { "js", "code", code_mime }, { "jsx", "code", code_mime },
        { "mjs", "code", code_mime }, { "cjs", "code", code_mime }, { "css", "code", code_mime }, { "scss", "code", code_mime },
        { "json", "code", code_mime }, { "py", "code", code_mime }, { "rb", "code", code_mime }, { "php", "code", code_mime },
        { "go", "code", code_mime }, { "rs", "code", code_mime }, { "java", "code", code_mime }, { "kt", "code", code_mime },
        { "swift", "code", code_mime }, { "vue", "code", code_mime }, { "svelte", "code", code_mime }, { "astro", "code", code_mime },
        { "erb", "code", code_mime }, { "sql", "code", code_mime }, { "yml", "code", code_mime }, { "yaml", "code", code_mime },
        { "toml", "code", code_mime }, { "sh", "code", code_mime }, { "txt", "code", code_mime },
    };

    KindRow const* row_of(std::string_view extension)
    {
        for (auto const& row : rows)
            if (row.extension == extension)
                return &row;
        return nullptr;
    }

}

std::string artifact_extension(std::string_view name)
{
    auto slash = name.find_last_of('/');
    std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    auto dot = last.rfind('.');
    // `notes` has no dot and `.env` has it at 0, so both have no extension; `notes.` gives an
    // empty one as well. Cutting at the slash first keeps the dot of `v1.2/readme` out of play.
    if (dot == std::string_view::npos || dot == 0)
        return {};
    std::string extension(last.substr(dot + 1));
    if (!is_utf8(extension))
        return {};
    // Bytes of multi-byte UTF-8 characters lie outside A to Z and stay untouched. `a/b.tar.GZ`
    // gives `gz`.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return extension;
}

std::string_view artifact_preview_kind(std::string_view name)
{
    // The temporary extension string ends with this statement, but the row points into the static
    // table, so the returned view stays valid.
    auto const* row = row_of(artifact_extension(name));
    return row ? row->kind : "other";
}

std::string_view artifact_mime_type(std::string_view extension)
{
    // Nothing is lowered here: `PNG` finds no row and gets the fallback type.
    auto const* row = row_of(extension);
    return row ? row->mime : "application/octet-stream";
}

bool artifact_in_workspace(std::string_view workspace, std::string_view path)
{
    // A path that cannot be resolved counts as outside, so a file that does not exist gives false.
    auto root = platform::real_path(std::filesystem::path(std::string(workspace)));
    if (!root)
        return false;
    auto resolved = platform::real_path(std::filesystem::path(std::string(path)));
    if (!resolved)
        return false;
    auto r = resolved->begin();
    // Comparing whole components keeps `/w/app2/x` out of `/w/app`, which a plain prefix test
    // would let in. The workspace itself counts as inside, since the loop ends with all its
    // components matched.
    for (auto const& part : *root) {
        if (r == resolved->end() || *r != part)
            return false;
        ++r;
    }
    return true;
}

}

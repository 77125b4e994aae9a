/*
 * Registers the workspace of an HTML artifact under a token and then answers requests for files in
 * it. preview_page_body checks and resolves the page and stores the folder in PreviewRoots; a
 * later request begins with that token, and preview_protocol looks the folder up by it and reads
 * the file from disk. Both use the same map under its mutex, because requests are answered in pool
 * jobs started by preview_scheme_handler. A folder has to be registered before its first request,
 * since an unknown token gets a 404.
 */
#include "preview/preview_serve.h"

#include "analysis/artifact_rules.h"
#include "base/ascii.h"
#include "base/utf8.h"
#include "commands/command_threads.h"
#include "platform/crypto.h"
#include "platform/folder.h"
#include "platform/regular_files.h"
#include "preview/desktop_gallery.h"

#include <fmt/format.h>


namespace ostley::preview_serve {

namespace fs = std::filesystem;

namespace {

    // An SVG artifact or an HTML page may hold script: whatever the scheme serves, and every refusal,
    // runs sandboxed.
    platform::SchemeResponse refusal(int status)
    {
        return platform::SchemeResponse { status, {}, { { "content-security-policy", "sandbox" } }, {} };
    }

    // Decodes in a single pass, so "%252e" becomes "%2e" and goes no further. A '%' without two
    // hex digits after it, as in "100%" or "%zz", is kept as it stands.
    std::string percent_decode(std::string_view text)
    {
        std::string decoded;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                int high = hex_value(text[i + 1]);
                int low = hex_value(text[i + 2]);
                if (high >= 0 && low >= 0) {
                    decoded += char(high * 16 + low);
                    i += 2;
                    continue;
                }
            }
            decoded += text[i];
        }
        return decoded;
    }

    // Compares whole components, so "/w/task2" is not under "/w/task" although the text begins
    // alike. A path counts as under itself. Nothing is resolved here: both callers pass real
    // paths, because a link or ".." would make the answer meaningless.
    bool under(fs::path const& path, fs::path const& root)
    {
        auto p = path.begin();
        for (auto const& part : root) {
            if (p == path.end() || *p != part)
                return false;
            ++p;
        }
        return true;
    }

    std::string hex_of(std::string_view bytes)
    {
        std::string text;
        // The byte is unsigned so that 0xff gives exactly two digits; a plain char may be
        // negative.
        for (unsigned char byte : bytes)
            text += fmt::format("{:02x}", byte);
        return text;
    }

}

Result<preview::PreviewPageResult> preview_page_body(
    PreviewRoots& roots, std::vector<std::string> const& known_roots, std::string_view cwd, std::string_view path)
{
    if (!analysis::artifact_in_workspace(cwd, path))
        return fail("artifact is outside the task workspace");
    if (analysis::artifact_preview_kind(path) != "html")
        return fail("only HTML pages are served");
    // Whatever the page names, only a project's or a task's own folder is ever served.
    TRY(preview::workspace_in_roots(known_roots, cwd));
    auto resolved_root = platform::real_path(fs::path(std::string(cwd)));
    if (!resolved_root)
        return fail(resolved_root.error().text);
    auto resolved_page = platform::real_path(fs::path(std::string(path)));
    if (!resolved_page)
        return fail(resolved_page.error().text);
    auto const& root = *resolved_root;
    auto const& page = *resolved_page;
    // Links are resolved on both sides by now, so a page that is a link to a file elsewhere is
    // refused although its given name passed the first check.
    if (!under(page, root))
        return fail("prefix not found");
    std::string rel;
    // The page is known to begin with the root's components, so stepping past that many stays in
    // range. With root "/w/task" and page "/w/task/out/a.html", rel becomes "out/a.html".
    auto part = page.begin();
    for (auto skip = root.begin(); skip != root.end(); ++skip)
        ++part;
    for (; part != page.end(); ++part) {
        if (!rel.empty())
            rel += '/';
        rel += part->string();
    }

    // Held from the search to the insertion, so that two calls for one folder cannot register it
    // twice. A folder already registered keeps its token.
    std::lock_guard lock(roots.mutex);
    for (auto const& [token, folder] : roots.roots)
        if (folder == root)
            return preview::PreviewPageResult { token, rel };
    std::string token = hex_of(TRY(platform::random_bytes(16)));
    roots.roots.emplace(token, root);
    return preview::PreviewPageResult { token, rel };
}

std::string_view preview_content_type(std::string_view name)
{
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        { "htm", "text/html; charset=utf-8" }, { "html", "text/html; charset=utf-8" }, { "css", "text/css; charset=utf-8" },
        { "js", "text/javascript; charset=utf-8" }, { "mjs", "text/javascript; charset=utf-8" }, { "cjs", "text/javascript; charset=utf-8" },
        { "json", "application/json" }, { "map", "application/json" }, { "svg", "image/svg+xml" }, { "png", "image/png" },
        { "jpg", "image/jpeg" }, { "jpeg", "image/jpeg" }, { "gif", "image/gif" }, { "webp", "image/webp" }, { "avif", "image/avif" },
        { "ico", "image/x-icon" }, { "woff", "font/woff" }, { "woff2", "font/woff2" }, { "ttf", "font/ttf" }, { "otf", "font/otf" },
        { "txt", "text/plain; charset=utf-8" }, { "mp4", "video/mp4" }, { "webm", "video/webm" }, { "mp3", "audio/mpeg" },
        { "wav", "audio/wav" }, { "pdf", "application/pdf" },
    };
    std::string extension = analysis::artifact_extension(name);
    for (auto [known, type] : types)
        if (known == extension)
            return type;
    return "application/octet-stream";
}

// For "/ab12/css/a.css?v=2" the token is "ab12" and the file is "css/a.css" below its folder. The
// first check that fails ends the request with a refusal.
platform::SchemeResponse preview_protocol(PreviewRoots& roots, platform::SchemeRequest const& request)
{
    if (request.method != "GET")
        return refusal(405);
    std::string_view path = request.path;
    if (path.empty()) {
        // The path of the address: after the scheme and the host.
        std::string_view uri = request.uri;
        auto scheme_end = uri.find("://");
        uri = scheme_end == std::string_view::npos ? uri : uri.substr(scheme_end + 3);
        auto slash = uri.find('/');
        path = slash == std::string_view::npos ? std::string_view {} : uri.substr(slash);
    }
    // Cut before decoding, so that an encoded "%3F" stays part of a file name and does not start a
    // query.
    path = path.substr(0, path.find_first_of("?#"));
    while (path.starts_with('/'))
        path.remove_prefix(1);
    auto slash = path.find('/');
    // A slash must follow the token: "/ab12" is refused, while "/ab12/" leads to index.html.
    if (slash == std::string_view::npos)
        return refusal(404);
    std::string_view token = path.substr(0, slash);
    fs::path root;
    {
        // Held for the lookup only. The folder is copied out, so slow disk reads do not block
        // registrations or other requests.
        std::lock_guard lock(roots.mutex);
        auto it = roots.roots.find(token);
        if (it == roots.roots.end())
            return refusal(404);
        root = it->second;
    }
    // Decoded before the split below, so an encoded slash or dot is judged like a plain one.
    std::string relative = percent_decode(path.substr(slash + 1));
    if (!is_utf8(relative))
        return refusal(400);
    if (relative.empty() || relative.ends_with('/'))
        relative += "index.html";
    fs::path joined = root;
    bool first = true;
    std::string_view rest = relative;
    while (true) {
        auto next = rest.find('/');
        std::string_view component = rest.substr(0, next);
        // Empty components and a "." after the first one are skipped: "a//./b" is read as "a/b".
        if (!(component.empty() || (component == "." && !first))) {
            // The leading dot rules out ".." as well as dot-files, and a "." in first place. A NUL
            // would end the name early in a system call.
            if (component.starts_with('.') || component.find('\0') != std::string_view::npos)
                return refusal(404);
            // The component holds no slash, so it cannot be an absolute path, which would replace
            // the root instead of extending it.
            joined /= std::string(component);
        }
        first = false;
        if (next == std::string_view::npos)
            break;
        rest.remove_prefix(next + 1);
    }
    auto canonical = platform::real_path(joined);
    if (!canonical)
        return refusal(404);
    auto const& resolved = *canonical;
    // The names were checked one by one, but a link among them may still lead out of the folder;
    // only the resolved path shows that.
    if (!under(resolved, root))
        return refusal(403);
    auto file = platform::open_regular_file(resolved);
    if (!file)
        return refusal(404);
    // Asked of the opened file, not of its path, so the size belongs to the file that is read even
    // if the name is replaced meanwhile. A file of exactly the limit is still served.
    auto status = platform::status_of(file->get());
    if (!status || status->size > served_file_limit)
        return refusal(404);
    auto read = platform::read_rest(*file, status->size);
    if (!read)
        return refusal(404);
    std::string body = std::move(*read);
    // Taken from the resolved name: a link "a.html" to "b.txt" is served as plain text.
    std::string type(preview_content_type(resolved.filename().string()));
    return platform::SchemeResponse { 200, type,
        { { "x-content-type-options", "nosniff" }, { "cache-control", "no-store" }, { "content-security-policy", "sandbox" } },
        std::move(body) };
}

platform::SchemeHandler preview_scheme_handler(std::shared_ptr<platform::ManagedState> state)
{
    return [state](platform::SchemeRequest request, std::function<void(platform::SchemeResponse)> respond) {
        // The job holds its own share of the state, which therefore lives until the answer is
        // given. The handler itself does not wait for that answer.
        commands::command_threads(*state)->run_blocking([state, request = std::move(request), respond = std::move(respond)] {
            auto roots = state->get<PreviewRoots>();
            // PreviewRoots must be in the managed state before the first request; without it the
            // whole process ends here.
            if (!roots) {
                std::fprintf(stderr, "state() called before manage() for preview_serve::PreviewRoots\n");
                std::abort();
            }
            respond(preview_protocol(*roots, request));
        });
    };
}

}

/*
 * Copies a window capture into a workspace's `_screenshots` folder, taking no path on trust.
 * `capture_into_gallery` first matches the workspace against the known roots, then
 * `save_desktop_capture_body` checks the capture file and the gallery, builds a fresh name, has
 * `save_gallery_file` copy the bytes and ends with `verify_gallery_file`. Paths are compared in
 * canonical form, so links and ".." are resolved before a rule is applied. The steps keep no state
 * between them, and the first failure ends the save with its error text.
 */
#include "preview/desktop_gallery.h"

#include "platform/crypto.h"
#include "platform/folder.h"
#include "platform/regular_files.h"
#include "preview/project_files.h"

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace ostley::preview {

namespace fs = std::filesystem;

namespace {

    // Compares whole path components rather than characters: "/usr/lib" and "/usr" itself are
    // inside "/usr", but "/usrdata" is not. Both paths should be canonical, since ".." is not
    // interpreted here.
    bool inside(fs::path const& path, std::string_view prefix)
    {
        fs::path base { std::string(prefix) };
        auto p = path.begin();
        for (auto const& part : base) {
            if (p == path.end() || *p != part)
                return false;
            ++p;
        }
        return true;
    }

    std::optional<fs::path> canonical_of(fs::path const& path)
    {
        auto resolved = platform::real_path(path);
        if (!resolved)
            return std::nullopt;
        return *resolved;
    }

    // Accepts "window-", one or more ASCII digits, then ".png". For "window-12.png" the 13
    // characters less 7 and 4 leave the digits "12"; "window-.png" leaves none and is refused.
    bool is_capture_name(std::string_view name)
    {
        if (!name.starts_with("window-") || !name.ends_with(".png"))
            return false;
        std::string_view digits = name.substr(7, name.size() - 7 - 4);
        if (name.size() < 12 || digits.empty())
            return false;
        return std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
    }

}

std::string capture_slug(std::string_view app)
{
    std::string slug;
    std::string run;
    // Moves the finished run into the slug. The dash is added only between two runs, so leading,
    // trailing and repeated separators leave no dashes: "My  App (2)" becomes "my-app-2". Bytes
    // outside ASCII count as separators too.
    auto flush = [&] {
        if (run.empty())
            return;
        if (!slug.empty())
            slug += '-';
        slug += run;
        run.clear();
    };
    for (char c : app) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            run += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        else
            flush();
    }
    flush();
    if (slug.size() > 40)
        slug.resize(40);
    // The cut at 40 can fall just after a dash, which would otherwise double up with the dash the
    // caller puts after the slug.
    while (!slug.empty() && slug.back() == '-')
        slug.pop_back();
    return slug.empty() ? "app" : slug;
}

Result<std::string> system_folder_guard(std::string_view path)
{
    auto refuse = [&] { return fail(fmt::format("not a task workspace: {}", path)); };
    // Resolving comes first so that a link pointing at a system folder is judged by its target. A
    // path that does not resolve, or is not a folder, gets the same refusal as a forbidden one.
    auto resolved = canonical_of(fs::path(std::string(path)));
    if (!resolved || !is_folder_at(*resolved))
        return refuse();
    std::string text = resolved->string();
    // These are refused only as the workspace itself; folders below them, such as
    // "/Users/x/project", go on to the later checks.
    if (text == "/" || text == "/Users" || text == "/Volumes")
        return refuse();
    // The home folder itself is refused, while projects inside it pass. With HOME unset or
    // unresolvable this check is skipped.
    if (char const* home = std::getenv("HOME"))
        if (auto home_resolved = canonical_of(fs::path(home)); home_resolved && *home_resolved == *resolved)
            return refuse();
    // Unlike the exact matches above, these refuse everything beneath them as well. On macOS
    // "/etc" is a link to "/private/etc", so the canonical form has to be listed too.
    for (auto const* system : { "/System", "/usr", "/bin", "/sbin", "/etc", "/private/etc", "/private/var/db", "/Library", "/Applications", "/dev" })
        if (inside(*resolved, system))
            return refuse();
    return text;
}

Result<std::string> workspace_in_roots(std::vector<std::string> const& roots, std::string_view path)
{
    auto refuse = [&] { return fail(fmt::format("not a Ostley workspace: {} — open it as a project first", path)); };
    auto guarded = system_folder_guard(path);
    if (!guarded)
        return refuse();
    fs::path workspace(*guarded);
    for (auto const& root : roots) {
        // A root that no longer resolves is passed over, so one deleted project does not block the
        // others.
        auto resolved = canonical_of(fs::path(root));
        if (!resolved)
            continue;
        // Comparing the parent admits only direct children of the worktrees folder: with root
        // "/p", "/p/.nestrel/worktrees/a" matches but "/p/.nestrel/worktrees/a/src" does not.
        if (*resolved == workspace || workspace.parent_path() == *resolved / ".nestrel" / "worktrees")
            return *guarded;
    }
    return refuse();
}

Result<std::string> save_gallery_file(std::string const& folder, std::string_view name, std::string const& source)
{
    // The name must be a single component, otherwise it could lead out of the folder opened below.
    if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
        return fail(fmt::format("bad capture file name: {}", name));
    std::string target = (fs::path(folder) / std::string(name)).string();
    auto gallery = platform::Folder::open(fs::path(folder));
    if (!gallery)
        return fail(gallery.error().text);
    auto out = gallery->create_file(std::string(name), 0644);
    if (!out) {
        // This returns without going through `discard`, which would delete the file that was
        // already there.
        if (out.error().failure == platform::FileFailure::Exists)
            return fail(fmt::format("{} already exists — not overwriting it", target));
        return fail(out.error().text);
    }
    // Valid only once this call has created the file. It releases the output first, then removes
    // the partial copy through the folder handle already open, and passes on the error text.
    auto discard = [&](std::string text) {
        out->reset();
        (void)gallery->remove_file(std::string(name));
        return fail(std::move(text));
    };
    auto in = platform::open_regular_file(fs::path(source));
    if (!in)
        return discard(in.error().message);
    char buffer[65536];
    while (true) {
        auto count = platform::read_some(*in, buffer, sizeof buffer);
        if (!count)
            return discard(count.error().message);
        // A read of zero bytes marks the end of the source.
        if (*count == 0)
            break;
        if (auto written = platform::write_all(*out, std::string_view(buffer, *count)); !written)
            return discard(written.error().text);
    }
    return target;
}

// Checks where the file really landed, since the folder's path could have been redirected between
// the caller's check and the write. `workspace` must already be canonical, because it is compared
// with a resolved path.
Result<std::string> verify_gallery_file(std::string const& workspace, std::string const& saved)
{
    auto resolved = platform::real_path(saved);
    if (!resolved)
        return fail(resolved.error().text);
    if (resolved->parent_path() == fs::path(workspace) / "_screenshots")
        return resolved->string();
    (void)platform::remove_path(saved);
    return fail("the gallery folder moved outside the workspace while saving — nothing was saved");
}

Result<std::string> save_desktop_capture_body(std::string_view capture_folder, std::string_view workspace,
    std::string_view path, std::string_view app, std::uint64_t milliseconds)
{
    auto not_capture = [] { return fail("not a Ostley desktop capture — refresh the preview and try again"); };
    auto folder = canonical_of(fs::path(std::string(capture_folder)));
    auto capture = canonical_of(fs::path(std::string(path)));
    // The capture must be a direct child of the capture folder and carry a capture's name, so the
    // caller cannot have some other file copied into the gallery.
    if (!folder || !capture || !is_capture_name(capture->filename().string()) || capture->parent_path() != *folder)
        return not_capture();
    std::string guarded = TRY(system_folder_guard(workspace));
    fs::path gallery = fs::path(guarded) / "_screenshots";
    if (auto made = platform::make_folders(gallery); !made)
        return fail(made.error().text);
    auto resolved_gallery = platform::real_path(gallery);
    if (!resolved_gallery)
        return fail(resolved_gallery.error().text);
    auto const& gallery_resolved = *resolved_gallery;
    // `guarded` is canonical, so the two differ when `_screenshots` is itself a link leading
    // elsewhere.
    if (gallery_resolved != gallery)
        return fail("the gallery folder points outside the workspace");
    auto random = TRY(platform::random_bytes(8));
    std::uint64_t value = 0;
    std::memcpy(&value, random.data(), sizeof value);
    // The 8 random bytes print as 16 hex digits, so two captures of one app in the same
    // millisecond still get different names. "My App" at 5000 gives "desktop-my-app-5000-" plus
    // those digits.
    std::string name = fmt::format("desktop-{}-{}-{:016x}.png", capture_slug(app), milliseconds, value);
    std::string saved = TRY(save_gallery_file(gallery_resolved.string(), name, capture->string()));
    return verify_gallery_file(guarded, saved);
}

Result<std::string> capture_into_gallery(std::vector<std::string> const& roots, std::string_view capture_folder,
    std::string_view cwd, std::string_view path, std::string_view app, std::uint64_t milliseconds)
{
    // The canonical path returned here is passed on instead of `cwd`, so the save works on the
    // path that was checked.
    std::string workspace = TRY(workspace_in_roots(roots, cwd));
    return save_desktop_capture_body(capture_folder, workspace, path, app, milliseconds);
}

}

#include "preview/desktop_gallery.h"

#include "platform/crypto.h"
#include "platform/fd.h"
#include "platform/system_error.h"
#include "preview/project_files.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace ostley::preview {

namespace fs = std::filesystem;

namespace {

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
        std::error_code error;
        auto resolved = fs::canonical(path, error);
        if (error)
            return std::nullopt;
        return resolved;
    }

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
    while (!slug.empty() && slug.back() == '-')
        slug.pop_back();
    return slug.empty() ? "app" : slug;
}

Result<std::string> system_folder_guard(std::string_view path)
{
    auto refuse = [&] { return fail(fmt::format("not a task workspace: {}", path)); };
    auto resolved = canonical_of(fs::path(std::string(path)));
    if (!resolved || !is_folder_at(*resolved))
        return refuse();
    std::string text = resolved->string();
    if (text == "/" || text == "/Users" || text == "/Volumes")
        return refuse();
    if (char const* home = std::getenv("HOME"))
        if (auto home_resolved = canonical_of(fs::path(home)); home_resolved && *home_resolved == *resolved)
            return refuse();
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
        auto resolved = canonical_of(fs::path(root));
        if (!resolved)
            continue;
        if (*resolved == workspace || workspace.parent_path() == *resolved / ".nestrel" / "worktrees")
            return *guarded;
    }
    return refuse();
}

Result<std::string> save_gallery_file(std::string const& folder, std::string_view name, std::string const& source)
{
    if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
        return fail(fmt::format("bad capture file name: {}", name));
    std::string target = (fs::path(folder) / std::string(name)).string();
    platform::Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out) {
        if (errno == EEXIST)
            return fail(fmt::format("{} already exists — not overwriting it", target));
        return fail(platform::system_error_text(errno));
    }
    auto discard = [&](int error_number) {
        out.reset();
        ::unlink(target.c_str());
        return fail(platform::system_error_text(error_number));
    };
    platform::Fd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!in)
        return discard(errno);
    struct stat info { };
    if (::fstat(in.get(), &info) != 0)
        return discard(errno);
    if (!S_ISREG(info.st_mode))
        return discard(EINVAL);
    char buffer[65536];
    while (true) {
        ssize_t count = ::read(in.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return discard(errno);
        if (count == 0)
            break;
        for (ssize_t written = 0; written < count;) {
            ssize_t step = ::write(out.get(), buffer + written, std::size_t(count - written));
            if (step < 0 && errno == EINTR)
                continue;
            if (step < 0)
                return discard(errno);
            written += step;
        }
    }
    if (::close(out.release()) != 0)
        return discard(errno);
    return target;
}

Result<std::string> verify_gallery_file(std::string const& workspace, std::string const& saved)
{
    std::error_code error;
    auto resolved = fs::canonical(saved, error);
    if (error)
        return fail(platform::system_error_text(error.value()));
    if (resolved.parent_path() == fs::path(workspace) / "_screenshots")
        return resolved.string();
    fs::remove(saved, error);
    return fail("the gallery folder moved outside the workspace while saving — nothing was saved");
}

Result<std::string> save_desktop_capture_body(std::string_view capture_folder, std::string_view workspace,
    std::string_view path, std::string_view app, std::uint64_t milliseconds)
{
    auto not_capture = [] { return fail("not a Ostley desktop capture — refresh the preview and try again"); };
    auto folder = canonical_of(fs::path(std::string(capture_folder)));
    auto capture = canonical_of(fs::path(std::string(path)));
    if (!folder || !capture || !is_capture_name(capture->filename().string()) || capture->parent_path() != *folder)
        return not_capture();
    std::string guarded = TRY(system_folder_guard(workspace));
    fs::path gallery = fs::path(guarded) / "_screenshots";
    std::error_code error;
    fs::create_directories(gallery, error);
    if (error)
        return fail(platform::system_error_text(error.value()));
    auto gallery_resolved = fs::canonical(gallery, error);
    if (error)
        return fail(platform::system_error_text(error.value()));
    if (gallery_resolved != gallery)
        return fail("the gallery folder points outside the workspace");
    auto random = TRY(platform::random_bytes(8));
    std::uint64_t value = 0;
    std::memcpy(&value, random.data(), sizeof value);
    std::string name = fmt::format("desktop-{}-{}-{:016x}.png", capture_slug(app), milliseconds, value);
    std::string saved = TRY(save_gallery_file(gallery_resolved.string(), name, capture->string()));
    return verify_gallery_file(guarded, saved);
}

Result<std::string> capture_into_gallery(std::vector<std::string> const& roots, std::string_view capture_folder,
    std::string_view cwd, std::string_view path, std::string_view app, std::uint64_t milliseconds)
{
    std::string workspace = TRY(workspace_in_roots(roots, cwd));
    return save_desktop_capture_body(capture_folder, workspace, path, app, milliseconds);
}

}

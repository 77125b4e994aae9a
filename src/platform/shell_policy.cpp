#include "platform/shell_policy.h"

#include <fmt/format.h>
#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <sys/stat.h>

namespace ostley::platform {

bool window_has_grants(std::string_view label)
{
    return label == "main" || label.starts_with("task-");
}

bool opener_scope_allows(std::string_view url)
{
    for (std::string_view prefix : { "mailto:", "tel:", "http://", "https://", "file://" })
        if (url.starts_with(prefix))
            return true;
    return false;
}

Result<void> check_opener_target(std::string_view url)
{
    if (!url.starts_with("file://"))
        return {};
    std::string text(url);
    GError* error = nullptr;
    char* raw_path = g_filename_from_uri(text.c_str(), nullptr, &error);
    if (!raw_path) {
        std::string message = fmt::format("cannot open {}: {}", url, error ? error->message : "not a local file");
        g_clear_error(&error);
        return fail(message);
    }
    std::string path(raw_path);
    g_free(raw_path);

    // Judge the file a link leads to, by its own name and mode.
    char* resolved = realpath(path.c_str(), nullptr);
    // A path that cannot be resolved, such as a missing file, is judged as written.
    std::string target = resolved ? std::string(resolved) : path;
    free(resolved);

    auto ends_with_desktop = [](std::string const& name) {
        // Without this, a name shorter than the 8 characters of ".desktop" would make the substr
        // start wrap around.
        if (name.size() < 8)
            return false;
        std::string tail = name.substr(name.size() - 8);
        std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
        return tail == ".desktop";
    };
    // Both names count: a link notes.txt leading to app.desktop is caught by the target, a link
    // app.desktop leading to notes.txt by its own name.
    if (ends_with_desktop(path) || ends_with_desktop(target))
        return fail(fmt::format("refusing to open {}: it is a desktop entry, which would start a program", path));
    struct stat info { };
    // One execute bit is enough: mode 0645 is refused, 0644 passes. Folders carry these bits too,
    // hence the regular-file test.
    if (stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
        return fail(fmt::format("refusing to open {}: it is an executable file", path));
    return {};
}

std::string app_content_security_policy()
{
    return fmt::format("script-src 'self'; object-src 'none'; "
                       "frame-src {}: http://localhost:* http://127.0.0.1:* http://[::1]:* "
                       "https://localhost:* https://127.0.0.1:* https://[::1]:*",
        preview_scheme);
}

}

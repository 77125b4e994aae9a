#include "analysis/task_images.h"

#include "base/utf8.h"
#include "platform/folder.h"
#include "tools/text.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>

namespace ostley::analysis {

namespace {

    constexpr int deepest_level = 7;
    constexpr std::size_t descend_below = 240; // a folder is read only while fewer have been found
    constexpr std::size_t images_kept = 60;

    constexpr std::array skipped_folders = { "out", "dist", "build", "target", "vendor", "coverage", "node_modules" };

    bool is_skipped_folder(std::string const& name)
    {
        return name.starts_with('.') || std::ranges::find(skipped_folders, name) != skipped_folders.end();
    }

    std::uint64_t modified_ms(std::filesystem::path const& path)
    {
        auto status = platform::path_status(path);
        if (!status || status->modified_ns < 0)
            return 0;
        return static_cast<std::uint64_t>(status->modified_ns) / 1'000'000;
    }

    // `device` is the workspace's file system: another one mounted inside it is not entered.
    void walk_images(std::filesystem::path const& folder, int depth, std::optional<dev_t> device, std::vector<TaskImage>& found)
    {
        // Both limits are tested once, on entry, so one folder may take the list past the count.
        if (depth > deepest_level || found.size() >= descend_below)
            return;
        auto listing = platform::Folder::open(folder);
        if (!listing || (device && listing->device() != *device))
            return;
        auto entries = listing->list();
        if (!entries)
            return;
        for (auto const& entry : *entries) {
            auto const& name = entry.name;
            auto entry_path = folder / name;
            // A link to a folder is not followed: it could lead the walk out of the workspace,
            // or round in a loop, and nothing found there could be shown anyway.
            if (entry.kind == platform::EntryKind::Link && platform::is_folder(entry_path))
                continue;
            if (entry.kind == platform::EntryKind::Folder) {
                if (is_skipped_folder(name))
                    continue;
                walk_images(entry_path, depth + 1, listing->device(), found);
                continue;
            }
            if (!is_image_name(name))
                continue;
            auto path = entry_path.string();
            found.push_back(TaskImage {
                is_utf8(path) ? path : tools::decode_utf8_lossy(path),
                is_utf8(name) ? name : tools::decode_utf8_lossy(name),
                modified_ms(entry_path),
            });
        }
    }

}

std::optional<std::string_view> image_mime_type(std::string_view file_name)
{
    auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) // ".png" is a hidden file without an extension
        return std::nullopt;
    auto extension = file_name.substr(dot + 1);
    if (!is_utf8(extension))
        return std::nullopt;
    std::string lower(extension);
    std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (lower == "png")
        return "image/png";
    if (lower == "jpg" || lower == "jpeg")
        return "image/jpeg";
    if (lower == "gif")
        return "image/gif";
    if (lower == "webp")
        return "image/webp";
    if (lower == "svg")
        return "image/svg+xml";
    return std::nullopt;
}

std::vector<TaskImage> collect_task_images(std::string_view folder)
{
    std::vector<TaskImage> found;
    walk_images(std::filesystem::path(folder), 0, std::nullopt, found);
    std::ranges::stable_sort(found, std::ranges::greater {}, &TaskImage::mtime_ms);
    if (found.size() > images_kept)
        found.resize(images_kept);
    return found;
}

}

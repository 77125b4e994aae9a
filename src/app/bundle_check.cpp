#include "app/bundle_check.h"

#include "app/relaunch_process.h"
#include "platform/folder.h"
#include "platform/known_folders.h"

#include <fmt/format.h>

#include <filesystem>

namespace ostley::app {

namespace fs = std::filesystem;

namespace {

bool exists_at(fs::path const& path)
{
    return platform::path_status(path, platform::Links::NoFollow).has_value();
}

}

std::optional<int> check_bundle_name(std::vector<std::string> const& args)
{
    auto own = platform::executable_path();
    if (!own)
        return std::nullopt;
    fs::path executable = *own;
    fs::path macos = executable.parent_path();
    fs::path contents = macos.parent_path();
    fs::path bundle = contents.parent_path();
    if (macos.empty() || contents.empty() || bundle.empty() || macos.filename() != "MacOS"
        || contents.filename() != "Contents")
        return std::nullopt;
    if (bundle.string().find("/AppTranslocation/") != std::string::npos || !bundle.has_parent_path())
        return std::nullopt;
    fs::path renamed = bundle.parent_path() / "Vemra Ostley.app";
    if (bundle.filename() != "nestrel Ostley.app" || exists_at(renamed))
        return std::nullopt;
    fs::path relative = executable.lexically_relative(bundle);
    if (relative.empty() || relative.string().starts_with(".."))
        return std::nullopt;

    auto moved = platform::rename_path(bundle, renamed);
    if (moved) {
        auto started = relaunch_process((renamed / relative).string(), args);
        if (started)
            return 0;
        fmt::print(stderr, "[ostley] relaunch from {}: {}; keeping the old name\n", renamed.string(),
            started.error().message);
        auto restored = platform::rename_path(renamed, bundle);
        if (restored)
            return std::nullopt;
        fmt::print(stderr, "[ostley] restore {}: {}; quitting (open Vemra Ostley again)\n", bundle.string(),
            restored.error().text);
        return 0;
    }
    if (!exists_at(bundle) && exists_at(renamed)) {
        if (auto started = relaunch_process((renamed / relative).string(), args); !started)
            fmt::print(stderr, "[ostley] start {}: {}\n", renamed.string(), started.error().message);
        return 0;
    }
    fmt::print(stderr, "[ostley] rename {} -> {}: {}\n", bundle.string(), renamed.string(), moved.error().text);
    return std::nullopt;
}

}

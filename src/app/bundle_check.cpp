#include "app/bundle_check.h"

#include "app/relaunch_process.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

namespace ostley::app {

namespace fs = std::filesystem;

namespace {

bool exists_at(fs::path const& path)
{
    std::error_code error;
    auto status = fs::symlink_status(path, error);
    return !error && status.type() != fs::file_type::not_found;
}

}

std::optional<int> check_bundle_name(std::vector<std::string> const& args)
{
    std::error_code error;
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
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

    fs::rename(bundle, renamed, error);
    if (!error) {
        auto started = relaunch_process((renamed / relative).string(), args);
        if (started)
            return 0;
        fmt::print(stderr, "[ostley] relaunch from {}: {}; keeping the old name\n", renamed.string(),
            started.error().message);
        fs::rename(renamed, bundle, error);
        if (!error)
            return std::nullopt;
        fmt::print(stderr, "[ostley] restore {}: {}; quitting (open Vemra Ostley again)\n", bundle.string(),
            error.message());
        return 0;
    }
    if (!exists_at(bundle) && exists_at(renamed)) {
        if (auto started = relaunch_process((renamed / relative).string(), args); !started)
            fmt::print(stderr, "[ostley] start {}: {}\n", renamed.string(), started.error().message);
        return 0;
    }
    fmt::print(stderr, "[ostley] rename {} -> {}: {}\n", bundle.string(), renamed.string(), error.message());
    return std::nullopt;
}

}

#include "preview/desktop_detect.h"

#include "preview/project_files.h"

#include <filesystem>

namespace ostley::preview {

namespace fs = std::filesystem;

std::optional<std::string> desktop_kind(std::string_view folder)
{
    fs::path base = std::string(folder);
    if (is_folder_at(base / "src-tauri") || is_regular_file_at(base / "tauri.conf.json"))
        return "tauri";
    if (auto text = read_utf8_file(base / "package.json")) {
        if (text->find("\"electron\"") != std::string::npos)
            return "electron";
        if (text->find("\"@tauri-apps/") != std::string::npos)
            return "tauri";
    }
    std::error_code error;
    fs::directory_iterator entries(base, error);
    if (error)
        return std::nullopt;
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        std::string name = it->path().filename().string();
        if (name.ends_with(".xcodeproj") || name == "Package.swift")
            return "native";
        if (name.size() >= 7 && name.ends_with(".csproj")) {
            auto text = read_utf8_file(it->path());
            if (text && (text->find("UseWPF") != std::string::npos || text->find("UseWinUI") != std::string::npos))
                return "native";
        }
    }
    return std::nullopt;
}

std::optional<std::string> desktop_detect_body(std::string_view workspace)
{
    if (auto kind = desktop_kind(workspace))
        return kind;
    std::error_code error;
    fs::directory_iterator entries(fs::path(std::string(workspace)), error);
    if (error)
        return std::nullopt;
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        std::string name = it->path().filename().string();
        if (name.starts_with('.') || name == "target" || name == "vendor" || name == "node_modules" || name == "build" || name == "dist")
            continue;
        if (!is_folder_at(it->path()))
            continue;
        if (auto kind = desktop_kind(it->path().string()))
            return kind;
    }
    return std::nullopt;
}

}

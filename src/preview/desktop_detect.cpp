/*
 * Works out a project's desktop toolkit by testing for marker files and searching the text of a
 * few project files, running nothing. `desktop_detect_body` tries the workspace itself and then
 * its direct sub-folders, putting each through `desktop_kind`. Both share `first_entry_answer`,
 * which stops at the first entry whose callback gives a kind.
 */
#include "preview/desktop_detect.h"

#include "platform/folder.h"
#include "preview/project_files.h"

#include <filesystem>

namespace ostley::preview {

namespace fs = std::filesystem;

namespace {

    // The first answer of `look` over the folder's entries; an unreadable folder or entry ends the walk.
    template<typename Look>
    std::optional<std::string> first_entry_answer(fs::path const& folder, Look look)
    {
        auto opened = platform::Folder::open(folder);
        auto entries = opened ? opened->list() : std::unexpected(opened.error());
        if (!entries)
            return std::nullopt;
        for (auto const& entry : *entries) {
            if (auto answer = look(folder / entry.name))
                return answer;
        }
        return std::nullopt;
    }

}

std::optional<std::string> desktop_kind(std::string_view folder)
{
    fs::path base = std::string(folder);
    // Tested before package.json is read, so a project with a `src-tauri` folder is "tauri" even
    // when its package.json also names electron.
    if (is_folder_at(base / "src-tauri") || is_regular_file_at(base / "tauri.conf.json"))
        return "tauri";
    if (auto text = read_utf8_file(base / "package.json")) {
        // The quotes are part of the search, so a package.json that mentions only
        // `"electron-builder"` does not match.
        if (text->find("\"electron\"") != std::string::npos)
            return "electron";
        if (text->find("\"@tauri-apps/") != std::string::npos)
            return "tauri";
    }
    return first_entry_answer(base, [](fs::path const& entry) -> std::optional<std::string> {
        std::string name = entry.filename().string();
        if (name.ends_with(".xcodeproj") || name == "Package.swift")
            return "native";
        if (name.size() >= 7 && name.ends_with(".csproj")) {
            // A .csproj may belong to a console program or a library, so its text must also name
            // one of these UI frameworks.
            auto text = read_utf8_file(entry);
            if (text && (text->find("UseWPF") != std::string::npos || text->find("UseWinUI") != std::string::npos))
                return "native";
        }
        return std::nullopt;
    });
}

std::optional<std::string> desktop_detect_body(std::string_view workspace)
{
    if (auto kind = desktop_kind(workspace))
        return kind;
    return first_entry_answer(fs::path(std::string(workspace)), [](fs::path const& entry) -> std::optional<std::string> {
        std::string name = entry.filename().string();
        // An empty answer only moves the walk on to the next entry; it does not end it.
        if (name.starts_with('.') || name == "target" || name == "vendor" || name == "node_modules" || name == "build" || name == "dist")
            return std::nullopt;
        if (!is_folder_at(entry))
            return std::nullopt;
        return desktop_kind(entry.string());
    });
}

}

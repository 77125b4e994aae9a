/*
 * Small helpers that turn failed reads and lookups of project files into an absent value or false,
 * and compare paths by their text.
 */
#include "preview/project_files.h"

#include "base/utf8.h"
#include "platform/folder.h"
#include "platform/read_file.h"

namespace ostley::preview {

// An empty file gives an empty string, not an absent value.
std::optional<std::string> read_utf8_file(std::filesystem::path const& path)
{
    auto text = platform::read_whole_file(path);
    if (!text || !is_utf8(*text))
        return std::nullopt;
    return text;
}

bool is_regular_file_at(std::filesystem::path const& path)
{
    return platform::is_file(path);
}

bool is_folder_at(std::filesystem::path const& path)
{
    return platform::is_folder(path);
}

bool exists_at(std::filesystem::path const& path)
{
    return platform::path_status(path).has_value();
}

// Works on the text alone, dropping the empty part after a trailing slash. The disk is not asked,
// so "a/./b" and "a/b" differ.
bool same_components(std::filesystem::path const& a, std::filesystem::path const& b)
{
    auto components = [](std::filesystem::path const& path) {
        std::vector<std::string> parts;
        for (auto const& part : path)
            if (!part.empty())
                parts.push_back(part.string());
        return parts;
    };
    return components(a) == components(b);
}

}

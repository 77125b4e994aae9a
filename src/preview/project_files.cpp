#include "preview/project_files.h"

#include "base/utf8.h"

#include <fstream>
#include <iterator>

namespace ostley::preview {

std::optional<std::string> read_utf8_file(std::filesystem::path const& path)
{
    if (!is_regular_file_at(path))
        return std::nullopt;
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad() || !is_utf8(text))
        return std::nullopt;
    return text;
}

bool is_regular_file_at(std::filesystem::path const& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

bool is_folder_at(std::filesystem::path const& path)
{
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

bool exists_at(std::filesystem::path const& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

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

#include "base/safe_names.h"

namespace ostley {

namespace {

    bool is_ascii_alphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}

bool is_safe_name(std::string_view name)
{
    if (name.empty() || name.size() > 128 || !is_ascii_alphanumeric(name.front()))
        return false;
    for (char c : name)
        if (!is_ascii_alphanumeric(c) && c != '-' && c != '.' && c != '_')
            return false;
    return name.find("..") == std::string_view::npos;
}

std::optional<std::pair<std::filesystem::file_time_type, std::string>> named_folder_entry(
    std::filesystem::directory_entry const& entry)
{
    std::error_code error;
    auto status = std::filesystem::symlink_status(entry.path(), error);
    if (error || !std::filesystem::is_directory(status))
        return std::nullopt;
    std::string name = entry.path().filename().string();
    if (!is_safe_name(name))
        return std::nullopt;
    auto time = std::filesystem::last_write_time(entry.path(), error);
    if (error)
        return std::nullopt;
    return std::pair { time, std::move(name) };
}

}

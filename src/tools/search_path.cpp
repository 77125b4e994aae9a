#include "tools/search_path.h"

#include <glib.h>

#include <charconv>

namespace ostley::tools {

namespace {

    std::vector<std::string_view> split_at(std::string_view text, char separator)
    {
        std::vector<std::string_view> pieces;
        size_t start = 0;
        while (true) {
            auto at = text.find(separator, start);
            if (at == std::string_view::npos) {
                pieces.push_back(text.substr(start));
                return pieces;
            }
            pieces.push_back(text.substr(start, at - start));
            start = at + 1;
        }
    }

    std::string entry_key(std::string_view entry, char separator)
    {
        if (separator != ';')
            return std::string(entry);
        while (!entry.empty() && (entry.back() == '\\' || entry.back() == '/'))
            entry.remove_suffix(1);
        return unicode_lower(entry);
    }

}

std::string unicode_lower(std::string_view text)
{
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    gchar* lower = g_utf8_strdown(valid, -1);
    std::string result(lower);
    g_free(lower);
    g_free(valid);
    return result;
}

bool is_new_path_entry(std::string_view entry, char separator, std::set<std::string>& keys)
{
    if (entry.empty())
        return false;
    return keys.insert(entry_key(entry, separator)).second;
}

std::vector<std::string> unique_path_entries(std::string_view first, std::string_view second, char separator)
{
    std::vector<std::string> entries;
    std::set<std::string> keys;
    for (auto list : { first, second }) {
        for (auto piece : split_at(list, separator)) {
            if (is_new_path_entry(piece, separator, keys))
                entries.emplace_back(piece);
        }
    }
    return entries;
}

std::string merge_search_paths(std::string_view first, std::optional<std::string_view> second, char separator)
{
    std::string merged;
    for (auto const& entry : unique_path_entries(first, second.value_or(std::string_view {}), separator)) {
        if (!merged.empty())
            merged += separator;
        merged += entry;
    }
    return merged;
}

bool has_git_bash(std::string_view folder, FileTest const& exists)
{
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.remove_suffix(1);
    std::string candidate(folder);
    candidate += "\\usr\\bin\\bash.exe";
    return exists(candidate);
}

std::optional<std::vector<std::uint32_t>> dotted_numbers(std::string_view text, char separator)
{
    std::vector<std::uint32_t> numbers;
    for (auto piece : split_at(text, separator)) {
        if (!piece.empty() && piece.front() == '+')
            piece.remove_prefix(1);
        if (piece.empty())
            return std::nullopt;
        for (char c : piece) {
            if (c < '0' || c > '9')
                return std::nullopt;
        }
        std::uint32_t value = 0;
        auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (error != std::errc {} || end != piece.data() + piece.size())
            return std::nullopt;
        numbers.push_back(value);
    }
    return numbers;
}

}

/*
 * Splits, merges and searches PATH-like text. Splitting keeps every piece, empty ones included,
 * and each caller applies its own filter: merging drops empties and repeats, searching keeps only
 * absolute folders. The searches take the file test as a parameter, so they touch no disk
 * themselves. Version text is cut by the same splitter.
 */
#include "tools/search_path.h"

#include "base/utf8.h"
#include "platform/folder.h"

#include <charconv>
#include <cstdlib>
#include <set>

namespace ostley::tools {

namespace {

    // Gives one piece more than there are separators, so empty text yields one empty piece. The
    // pieces are views into the text, which must outlive them.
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

}

std::optional<std::string> env_var_nonempty(std::string_view name)
{
    std::string key(name);
    char const* value = std::getenv(key.c_str());
    if (!value || !*value || !is_utf8(std::string_view(value)))
        return std::nullopt;
    // Copied at once, because a later change of the environment may overwrite what getenv
    // returned.
    return std::string(value);
}

std::vector<std::string> unique_path_entries(std::string_view first, std::string_view second, char separator)
{
    std::vector<std::string> entries;
    // The views point into the two inputs and not into the entries, whose strings may move as the
    // vector grows.
    std::set<std::string_view> seen;
    for (auto list : { first, second }) {
        for (auto piece : split_at(list, separator)) {
            // Merging "/a:/b" with "/b::/c" gives /a, /b, /c. The comparison is by bytes, so "/a"
            // and "/a/" both stay.
            if (!piece.empty() && seen.insert(piece).second)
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

std::optional<std::string> usable_entry(std::string_view entry)
{
    // An entry such as "~/bin" is refused too, as nothing here expands the tilde.
    if (entry.empty() || entry.front() != '/')
        return std::nullopt;
    return std::string(entry);
}

std::vector<std::string> usable_entries(std::string_view search_path)
{
    std::vector<std::string> entries;
    for (auto piece : split_at(search_path, search_path_separator)) {
        if (auto entry = usable_entry(piece))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

std::string join_folder(std::string_view folder, std::string_view name)
{
    // "/usr/bin//" with "git" gives "/usr/bin/git". The root folder is stripped to nothing and
    // gives "/git", not "//git".
    while (!folder.empty() && folder.back() == '/')
        folder.remove_suffix(1);
    std::string joined(folder);
    joined += '/';
    joined += name;
    return joined;
}

bool is_executable_file(std::string_view path)
{
    return platform::is_executable_file(std::string(path));
}

std::optional<std::string> find_program_on_path(
    std::string_view name, std::string_view search_path, FileTest const& is_file)
{
    for (auto const& entry : usable_entries(search_path)) {
        auto candidate = join_folder(entry, name);
        if (is_file(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::vector<std::string> find_all_on_path(std::string_view name, std::string_view search_path, FileTest const& is_file)
{
    std::vector<std::string> hits;
    // Repeated folders are not merged here, so a folder listed twice gives its hit twice.
    for (auto const& entry : usable_entries(search_path)) {
        auto candidate = join_folder(entry, name);
        if (is_file(candidate))
            hits.push_back(std::move(candidate));
    }
    return hits;
}

std::optional<std::vector<std::uint32_t>> dotted_numbers(std::string_view text, char separator)
{
    std::vector<std::uint32_t> numbers;
    for (auto piece : split_at(text, separator)) {
        // One leading plus sign is accepted and removed, as from_chars does not take one: "+20.11"
        // gives 20 and 11, while "++20" fails the digit test below.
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
        // Catches a number too large for 32 bits, such as 4294967296. One bad piece rejects the
        // whole text, so a caller never gets part of a version.
        if (error != std::errc {} || end != piece.data() + piece.size())
            return std::nullopt;
        numbers.push_back(value);
    }
    return numbers;
}

}

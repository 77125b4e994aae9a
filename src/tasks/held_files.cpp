/*
 * Tracks the files of a view, limits how many keep their content, and works out from the text of
 * an rm command which paths it names. Changes to an entry go through view_file_changes: files
 * finds it by path, order gives its index by first sight, and held lists the indexes with content,
 * one set per class. Rows of forgotten or evicted files move to released. The command side only
 * reads text, and its list of paths has the form record_removed_files takes.
 */
#include "tasks/held_files.h"

#include "base/unicode_text.h"

#include <cassert>

namespace ostley::tasks {

namespace {

    // Picks the set in held. The two classes are counted apart, so many files of one cannot push
    // out the other.
    std::size_t class_of(std::string_view path) { return is_markdown_file(path) ? 0 : 1; }

    void release_rows(ViewFiles& files, HeldFile& file)
    {
        for (auto const& mark : file.rows)
            files.released.push_back(mark);
        file.rows.clear();
    }

    // The code point at `at` and its length in bytes; an invalid byte stands for itself.
    std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t at)
    {
        // The first byte gives the length, and the mask below keeps its payload bits. For E2 80
        // A8, n is 3 and the mask 0x0F leaves 2; the next bytes make it 0x80 and then 0x2028. A
        // sequence cut off by the end of the text counts as one byte. The caller makes sure that
        // at lies inside the text.
        auto c = static_cast<unsigned char>(text[at]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        if (n == 1 || at + n > text.size())
            return { c, 1 };
        char32_t code = c & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
        return { code, n };
    }

    // The length is set in both cases, so a caller can also step over a character that is not
    // white space.
    bool white_at(std::string_view text, std::size_t at, std::size_t& length)
    {
        auto [code, n] = code_point_at(text, at);
        length = n;
        return is_unicode_white_space(code);
    }

    // The end of the white space that starts at `at`, and where its last character begins.
    std::size_t skip_white(std::string_view text, std::size_t at, std::size_t* last_start = nullptr)
    {
        // Without white space last_start stays untouched, so callers set it to the starting
        // position first.
        std::size_t length = 0;
        while (at < text.size() && white_at(text, at, length)) {
            if (last_start)
                *last_start = at;
            at += length;
        }
        return at;
    }

    bool has_line_break(std::string_view text)
    {
        // The two longer separators are searched as whole sequences, because find_first_of would
        // match their single bytes inside other characters.
        return text.find_first_of("\n\r") != std::string_view::npos || text.find("\u2028") != std::string_view::npos
            || text.find("\u2029") != std::string_view::npos;
    }

    // The dash is not included, so "--force" is no option word and stays with the operands, where
    // removed_paths_of_command skips it.
    bool option_character(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }

}

bool is_markdown_file(std::string_view path)
{
    std::string lower(path);
    // Folds ASCII letters only: NOTES.MD matches, and the bytes of other characters stay as they
    // are.
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    for (std::string_view ending : { ".md", ".mdx", ".markdown", ".txt", ".rst", ".adoc" })
        if (lower.ends_with(ending))
            return true;
    return false;
}

void view_file_changes(ViewFiles& files, std::string_view path, FileChange change, std::uint64_t size)
{
    auto& held = files.held[class_of(path)];
    auto found = files.files.find(path);
    if (found == files.files.end()) {
        HeldFile fresh;
        // Read before the path is appended, so it is the path's own place in order. Entries are
        // never erased here, which keeps the indexes in held valid.
        fresh.index = files.order.size();
        found = files.files.emplace(std::string(path), std::move(fresh)).first;
        files.order.emplace_back(path);
    }
    assert(found != files.files.end() && "inserted above");
    auto& file = found->second;
    file.size = size;
    switch (change.kind) {
    case FileChange::Kind::Keep:
        break;
    case FileChange::Kind::Forget:
        release_rows(files, file);
        held.erase(file.index);
        file.content.reset();
        break;
    case FileChange::Kind::Hold:
        held.insert(file.index);
        file.content = std::move(change.text);
        break;
    }
    // Evicts by first sight, not by last use: if 2, 5 and 9 are held and there is room for two, 2
    // goes, even when it was the file just held. The entry keeps its size and index and loses only
    // content and rows.
    while (held.size() > held_files_per_class) {
        auto earliest = *held.begin();
        held.erase(held.begin());
        auto evicted = files.files.find(files.order[earliest]);
        assert(evicted != files.files.end() && "held files are known");
        evicted->second.content.reset();
        release_rows(files, evicted->second);
    }
}

void record_removed_files(ViewFiles& files, std::vector<std::string> const& paths)
{
    // A path not seen before still gets an entry, with size 0 and no content.
    for (auto const& path : paths)
        view_file_changes(files, path, FileChange::forget(), 0);
}

std::optional<RmCommand> match_rm_command(std::string_view command)
{
    if (has_line_break(command))
        return std::nullopt;
    auto at = skip_white(command, 0);
    if (command.substr(at, 2) != "rm")
        return std::nullopt;
    at += 2;
    std::size_t last_white = at;
    auto after = skip_white(command, at, &last_white);
    // White space must follow, so "rmdir x" and a bare "rm" do not match.
    if (after == at)
        return std::nullopt;

    // Option words, taken greedily, each with the white space after it.
    struct Word {
        std::size_t start;
        std::size_t white; // where its white space begins
        std::size_t last_white; // where the last character of that white space begins
    };
    std::vector<Word> words;
    auto cursor = after;
    while (cursor < command.size() && command[cursor] == '-') {
        auto end = cursor + 1;
        while (end < command.size() && option_character(command[end]))
            ++end;
        if (end == cursor + 1)
            break;
        std::size_t word_last_white = end;
        auto past = skip_white(command, end, &word_last_white);
        if (past == end)
            break;
        words.push_back({ cursor, end, word_last_white });
        cursor = past;
    }
    auto options_start = after;
    // The operands need at least one character: give back what the greedy steps took, as the
    // pattern's backtracking would (one white-space character first, else the last option word).
    if (cursor == command.size()) {
        // With "rm -rf" and one space, the whole word becomes the operand and the options are
        // empty. With two spaces, only the second is given back: the options are "-rf " and the
        // operand is a space.
        if (!words.empty()) {
            auto const& last = words.back();
            cursor = last.last_white > last.white ? last.last_white : last.start;
        } else {
            if (last_white == at)
                return std::nullopt;
            options_start = last_white;
            cursor = last_white;
        }
    }
    // Both parts are views into command and must not outlive it. "rm -rf build" gives the options
    // "-rf " and the operands "build".
    return RmCommand { command.substr(options_start, cursor - options_start), command.substr(cursor) };
}

std::vector<std::string> removed_paths_of_command(std::string_view command)
{
    auto matched = match_rm_command(command);
    // One separator anywhere gives up on the whole command, since words after it may belong to
    // another one.
    if (!matched || matched->operands.find_first_of("&;|") != std::string_view::npos)
        return {};
    std::vector<std::string> paths;
    auto text = matched->operands;
    std::size_t at = 0;
    while (at < text.size()) {
        at = skip_white(text, at);
        if (at >= text.size())
            break;
        auto end = at;
        std::size_t length = 0;
        while (end < text.size() && !white_at(text, end, length))
            end += length;
        auto word = text.substr(at, end - at);
        // The text alone does not tell which files a wildcard matches, so such words are left out:
        // "rm -f a *.o b" yields a and b.
        if (!word.starts_with('-') && word.find_first_of("*?") == std::string_view::npos)
            paths.emplace_back(word);
        at = end;
    }
    return paths;
}

}

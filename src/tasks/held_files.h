#pragma once

// The task view's record of the files the agent touched: per file its last whole content known, the
// view rows that still show its text, and its last size. When a file's text is superseded, forgotten
// or pushed out because too many files are held, the rows that showed it are released and the view
// rewrites them without the text. At most 40 prose documents and 40 other files hold content at once.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::tasks {

inline constexpr std::size_t held_files_per_class = 40;

// A view row and the size of the text it carries; the record never interprets either number.
struct RowMark {
    std::uint64_t row { 0 };
    std::uint64_t size { 0 };

    friend bool operator==(RowMark const&, RowMark const&) = default;
};

struct HeldFile {
    std::vector<RowMark> rows; // rows showing this file's text, kept while the file is held
    std::optional<std::string> content;
    std::uint64_t index { 0 }; // position in `ViewFiles::order`
    std::uint64_t size { 0 };
};

// What a call reports about a file.
struct FileChange {
    enum class Kind : std::uint8_t {
        Keep, // only the size is new
        Forget, // the content is no longer known (removed, or too large to keep)
        Hold, // the whole new content is `text`
    };
    Kind kind { Kind::Keep };
    std::string text;

    static FileChange keep() { return { Kind::Keep, {} }; }
    static FileChange forget() { return { Kind::Forget, {} }; }
    static FileChange hold(std::string text) { return { Kind::Hold, std::move(text) }; }
};

// Paths compare exactly as the agent wrote them: src/a.ts and ./src/a.ts are two files.
struct ViewFiles {
    std::vector<std::string> order; // first-seen order; only grows
    std::vector<RowMark> released; // taken by the caller after each event line
    std::map<std::string, HeldFile, std::less<>> files;
    std::set<std::uint64_t> held[2]; // indices whose content is held: [0] prose documents, [1] other files
};

// Whether the name ends, ignoring ASCII case, with .md, .mdx, .markdown, .txt, .rst or .adoc.
bool is_markdown_file(std::string_view path);

// Records the path as seen (first sight appends it to `order`), sets its size, applies the change,
// then trims the path's class to 40 held files, the earliest-seen first.
void view_file_changes(ViewFiles& files, std::string_view path, FileChange change, std::uint64_t size);

// Each path forgotten with size 0, in order.
void record_removed_files(ViewFiles& files, std::vector<std::string> const& paths);

// A whole one-line `rm` command: `rm`, white space, option words (a hyphen, letters, digits or
// underscores, then white space), then the operands, as the pattern
// ^\s*rm\s+((?:-[A-Za-z0-9_]+\s+)*)([^\n\r\u{2028}\u{2029}]+)$ groups them. A command with any line
// break never matches.
struct RmCommand {
    std::string_view options;
    std::string_view operands;
};
std::optional<RmCommand> match_rm_command(std::string_view command);

// The files a plain `rm` removes: nothing when the operands hold `&`, `;` or `|`; otherwise the
// operand words less those starting with "-" and those holding "*" or "?".
std::vector<std::string> removed_paths_of_command(std::string_view command);

}

/*
 * Follows what a task's tool events do to files and decides which event lines must lose their file
 * text. summarise_tool_files sorts an event into a shell command, a write or edit, or a progress
 * report, and updates the shared ViewFiles record. Lines whose text may stay wait in the rows of
 * their file; those that must be stripped collect in `released`, which is handed to the caller and
 * emptied at the end of each call. Events have to arrive in log order, since an edit is replayed
 * on the content left by the ones before it.
 */
#include "tasks/task_view_files.h"

#include "tasks/view_edit.h"

#include <cmath>
#include <limits>
#include <utility>

namespace ostley::tasks {

namespace {

    bool is_whole_write(std::string_view name) { return name == "write_file" || name == "create_file"; }
    bool is_edit(std::string_view name) { return name == "edit" || name == "edit_file" || name == "str_replace"; }

    std::string_view string_member(json::Value const& object, std::string_view key)
    {
        // A missing member and one that is not a string both give an empty view, so callers treat
        // them like an empty string.
        auto const* value = object.find(key);
        return value && value->is_string() ? std::string_view(value->as_string()) : std::string_view();
    }

    // A count the agent reported: fractions cut off, negatives as 0; nothing when not a number.
    std::optional<std::uint64_t> reported_size(json::Value const* value)
    {
        if (!value || !value->is_number())
            return std::nullopt;
        switch (value->kind()) {
        case json::Kind::PosInt:
            return value->as_u64();
        case json::Kind::NegInt:
            return 0;
        default: {
            auto number = std::trunc(value->as_f64());
            // Written as a negated comparison so that NaN also gives 0.
            if (!(number > 0))
                return 0;
            // This constant rounds to 2^64 as a double, and casting a value that large to 64 bits
            // is undefined, so it is capped first. Smaller values are cast: 12.9 was cut to 12
            // above.
            if (number >= 18446744073709551615.0)
                return std::numeric_limits<std::uint64_t>::max();
            return static_cast<std::uint64_t>(number);
        }
        }
    }

    std::optional<std::string> tool_path(json::Value const& input)
    {
        // The first key with a non-empty string wins: an empty `path` beside `file` "a.txt" gives
        // "a.txt".
        for (std::string_view key : { "path", "file_path", "file", "filename" }) {
            auto text = string_member(input, key);
            if (!text.empty())
                return std::string(text);
        }
        return std::nullopt;
    }

    void summarise_write(ViewFiles& files, std::string_view name, json::Value const& input, std::uint64_t index)
    {
        auto path = tool_path(input);
        if (!path)
            return;
        std::optional<std::string> known;
        std::uint64_t last_size = 0;
        auto found = files.files.find(*path);
        if (found != files.files.end()) {
            // Content and size are copied out before view_file_changes updates the record; an edit
            // needs the old content to be replayed on.
            known = found->second.content;
            last_size = found->second.size;
        }

        bool whole = is_whole_write(name);
        auto const* content = input.find("content");
        bool content_text = content && content->is_string();
        std::optional<std::string> next;
        std::uint64_t size = last_size;
        if (whole && content_text) {
            size = utf16_length(content->as_string());
            // Text over the limit is measured but not held: a write of 60000 units keeps size
            // 60000, leaves `next` empty, and its line is released below.
            if (size <= held_content_limit)
                next = content->as_string();
        } else if (!whole) {
            next = parse_edit_input(known, input);
            if (next)
                size = utf16_length(*next);
        }
        // Without a content to measure (a whole write without its text, an edit that cannot be
        // applied), the size is the one the input reports, else the last one known.
        if (!next && !(whole && content_text))
            size = reported_size(input.find("content_bytes")).value_or(last_size);

        // A whole write supersedes every earlier line of the file.
        if (whole && found != files.files.end()) {
            // Each earlier line is released with the size noted when it was added, not the new
            // one. An edit skips this step, so its line joins those already waiting.
            for (auto const& mark : found->second.rows)
                files.released.push_back(mark);
            found->second.rows.clear();
        }
        view_file_changes(files, *path, next ? FileChange::hold(std::move(*next)) : FileChange::forget(), size);

        bool carries_text = !is_markdown_file(*path) && ((whole && content_text) || has_edit_fields(input));
        if (!carries_text)
            return;
        // The line waits while its file stays held; a file the trim has just pushed out (or whose
        // content is unknown) has its line stripped at once.
        auto& file = files.files.find(*path)->second;
        if (file.content)
            file.rows.push_back({ index, size });
        else
            files.released.push_back({ index, size });
    }

}

std::vector<RowMark> summarise_tool_files(ViewFiles& files, json::Value const& event, std::uint64_t index)
{
    auto type = string_member(event, "type");
    auto name = string_member(event, "name");
    // Stands in for a missing input or one that is not an object, so the lookups below need no
    // null check. It is static because `input` refers to it.
    static json::Value const no_input = json::Value::object();
    auto const* input_member = event.find("input");
    auto const& input = input_member && input_member->is_object() ? *input_member : no_input;

    if (type == "tool" && name == "bash") {
        record_removed_files(files, removed_paths_of_command(string_member(input, "command")));
    } else if (type == "tool" && (is_whole_write(name) || is_edit(name))) {
        summarise_write(files, name, input, index);
    } else if (type == "tool_progress" && (is_whole_write(name) || is_edit(name))) {
        auto path = string_member(event, "path");
        // Progress carries no content, only a byte count, so the content is passed as `keep`; a
        // missing count is taken as 0.
        if (!path.empty())
            view_file_changes(files, path, FileChange::keep(), reported_size(event.find("bytes")).value_or(0));
    }
    // Emptying the list while returning it hands each mark out once; marks left behind would come
    // back with the next event.
    return std::exchange(files.released, {});
}

}

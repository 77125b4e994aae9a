/*
 * Folds log lines into view items. process_view_line numbers a line, lets
 * sessions::compact_event_line sort it into text, event or other, passes it to the matching add
 * function and then applies the budget. Items are addressed by index from the budget queue, the
 * progress groups and the file marks, so a dropped item is emptied in place and never erased.
 * counted_bytes must equal the summed measure of the live text items and raw lines, so whatever
 * changes one of those has to adjust it too.
 */
#include "tasks/view_lines.h"

#include "json/reader.h"
#include "json/writer.h"
#include "sessions/line_compact.h"
#include "base/unicode_text.h"
#include "tasks/task_view_files.h"
#include "tasks/view_edit.h"

namespace ostley::tasks {

namespace {

    std::uint64_t escaped_length(std::string_view text)
    {
        json::Writer writer;
        writer.string(text);
        // The writer puts the text in quotes, and these two bytes are taken off: a"b is written as
        // "a\"b", 6 bytes, which gives 4.
        return writer.text().size() - 2;
    }

    std::uint64_t measure(ViewItem const& item)
    {
        return item.kind == ViewItem::Kind::Text ? item.escaped_len + text_line_overhead : item.text.size();
    }

    void remove_item(TaskViewState& state, std::uint64_t index)
    {
        auto& item = state.items[index];
        if (item.kind == ViewItem::Kind::Removed)
            return;
        // The size has to be subtracted while the item still holds its text. Event lines were
        // never added to counted_bytes, so dropping one leaves the sum alone.
        if (item.kind == ViewItem::Kind::Text || item.counted)
            state.counted_bytes -= measure(item);
        item = ViewItem { ViewItem::Kind::Removed, {}, 0, item.seq, false };
    }

    void add_text(TaskViewState& state, std::string_view text, std::uint64_t seq)
    {
        if (has_visible_text(text))
            state.turn_text_shown = true;
        auto escaped = escaped_length(text);
        // Only a text item in last place is extended; an event or raw line in between starts a new
        // one. The merged item keeps the seq of its first fragment, and the overhead is counted
        // once per item.
        if (!state.items.empty() && state.items.back().kind == ViewItem::Kind::Text) {
            auto& last = state.items.back();
            last.text += text;
            last.escaped_len += escaped;
            state.counted_bytes += escaped;
            return;
        }
        state.items.push_back({ ViewItem::Kind::Text, std::string(text), escaped, seq, false });
        state.counted_bytes += escaped + text_line_overhead;
        state.counted_queue.push_back(state.items.size() - 1);
    }

    void add_raw(TaskViewState& state, std::string_view line, std::uint64_t seq)
    {
        state.items.push_back({ ViewItem::Kind::Line, std::string(line), 0, seq, true });
        state.counted_bytes += line.size();
        state.counted_queue.push_back(state.items.size() - 1);
    }

    void strip_released(TaskViewState& state, std::vector<RowMark> const& released)
    {
        for (auto const& mark : released) {
            if (mark.row >= state.items.size())
                continue;
            auto& item = state.items[mark.row];
            // Event lines are not part of counted_bytes, so rewriting one needs no change to the
            // sum.
            if (item.kind != ViewItem::Kind::Line)
                continue;
            auto parsed = sessions::parse_json_line_lenient(item.text);
            if (!parsed)
                continue;
            elide_tool_content(*parsed, mark.size);
            item.text = json::write_compact(*parsed);
        }
    }

    void add_event(TaskViewState& state, json::Value event, std::string_view line, std::uint64_t seq)
    {
        // The key is taken before compact_field_for_type gets the event, since that call may
        // change it.
        auto key = progress_fold_key(event);
        bool changed = sessions::compact_field_for_type(event, state.turn_text_shown);
        auto type = event.find("type") ? event.find("type")->string_or("") : std::string_view();
        // Reset only after the event has been compacted, so a turn_done line is still shortened
        // according to whether its own turn showed text.
        if (type == "ostley_run" || type == "turn_done")
            state.turn_text_shown = false;
        if (type == "text") {
            auto const* text = event.find("text");
            if (text && text->is_string() && has_visible_text(text->as_string()))
                state.turn_text_shown = true;
        }
        // An event that was not changed shows its original line byte for byte.
        auto shown = changed ? json::write_compact(event) : std::string(line);

        if (key.kind != ProgressFoldKey::Kind::None) {
            auto group = state.progress_groups.find(key.id);
            if (group != state.progress_groups.end()) {
                std::vector<ProgressMark> kept;
                for (auto const& mark : group->second) {
                    // A new progress line replaces earlier ones without a chunk and keeps those
                    // with one. For one id, the lines plain, chunk, plain leave the chunk and the
                    // last plain line; a `tool` line with that id then removes both.
                    if (key.kind == ProgressFoldKey::Kind::Fold && mark.chunk)
                        kept.push_back(mark);
                    else
                        remove_item(state, mark.item);
                }
                if (kept.empty())
                    state.progress_groups.erase(group);
                else
                    group->second = std::move(kept);
            }
        }

        // Added after the folding above, so the new line cannot remove itself, and before
        // summarise_tool_files, which may answer with this very index.
        state.items.push_back({ ViewItem::Kind::Line, std::move(shown), 0, seq, false });
        auto index = state.items.size() - 1;
        if (key.kind == ProgressFoldKey::Kind::Fold)
            state.progress_groups[key.id].push_back({ index, key.chunk });

        strip_released(state, summarise_tool_files(state.held_files, event, index));
    }

    // Cut from the first character boundary at or after `from`.
    std::string_view tail_from(std::string_view text, std::size_t from)
    {
        // Skips UTF-8 continuation bytes, so the tail never begins inside a character and may be
        // slightly shorter than asked for.
        while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80)
            ++from;
        return text.substr(from);
    }

    void keep_within_budget(TaskViewState& state)
    {
        if (state.counted_bytes <= view_text_budget)
            return;
        auto last = state.items.size() - 1;
        // Drops the oldest text and raw lines first but never the newest item. When the newest
        // item is an event line, which is not in the queue, the whole queue may go.
        while (!state.counted_queue.empty() && state.counted_queue.front() != last) {
            auto index = state.counted_queue.front();
            state.counted_queue.pop_front();
            remove_item(state, index);
            if (state.counted_bytes <= view_text_budget)
                return;
        }
        auto& newest = state.items.back();
        // Reached when dropping older items was not enough, as when one long run of text fills the
        // budget alone. Its last 1 MiB is kept and measured again, because the escaped length
        // cannot be derived from the cut.
        if (state.counted_bytes > view_text_budget && newest.kind == ViewItem::Kind::Text && newest.text.size() > view_text_keep) {
            newest.text = std::string(tail_from(newest.text, newest.text.size() - view_text_keep));
            auto escaped = escaped_length(newest.text);
            state.counted_bytes = state.counted_bytes - newest.escaped_len + escaped;
            newest.escaped_len = escaped;
        }
    }

}

TaskViewState new_view_state()
{
    return {};
}

bool has_visible_text(std::string_view text)
{
    auto points = decode_utf8(text);
    // Text that is not valid UTF-8 counts as visible unless it is empty.
    if (!points)
        return !text.empty();
    for (auto c : *points)
        if (c != 0xFEFF && !is_unicode_white_space(c))
            return true;
    return false;
}

ProgressFoldKey progress_fold_key(json::Value const& event)
{
    auto const* id = event.find("id");
    if (!id || !id->is_string() || id->as_string().empty())
        return {};
    auto const* type = event.find("type");
    auto word = type ? type->string_or("") : std::string_view();
    // Only the presence of `chunk` matters, so a null value counts too.
    if (word == "tool_progress")
        return { ProgressFoldKey::Kind::Fold, id->as_string(), event.find("chunk") != nullptr };
    if (word == "tool")
        return { ProgressFoldKey::Kind::Close, id->as_string(), false };
    return {};
}

std::string text_view_line(std::string_view text)
{
    json::Writer writer;
    writer.string(text);
    return R"({"type":"text","text":)" + writer.take() + "}";
}

void process_view_line(TaskViewState& state, std::string_view line)
{
    // The number is taken before the line is sorted, so lines that are merged or later dropped
    // still use one up, and numbers stay equal to positions in the log.
    auto seq = state.line_counter++;
    auto kind = sessions::compact_event_line(line);
    if (auto* text = std::get_if<sessions::CompactText>(&kind))
        add_text(state, text->text, seq);
    else if (auto* event = std::get_if<sessions::CompactEvent>(&kind))
        add_event(state, std::move(event->event), line, seq);
    else
        add_raw(state, line, seq);
    keep_within_budget(state);
}

}

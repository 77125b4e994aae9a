#pragma once

// The processor that turns a task's output log, one line at a time and in order, into the task
// view: merged text fragments of the agent, event lines (shortened, with superseded progress lines
// dropped and file contents stripped where the view no longer holds them) and lines that are not
// JSON objects, each with the number of the log line it starts at. Text and raw lines together stay
// within a 2 MiB budget, oldest dropped first; JSON event lines are never dropped by it.

#include "tasks/held_files.h"

#include "json/value.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostley::tasks {

inline constexpr std::uint64_t view_text_budget = 2'097'152;
inline constexpr std::size_t view_text_keep = 1'048'576;
// What a text item's view line adds around its escaped text: {"type":"text","text":"…"}
inline constexpr std::uint64_t text_line_overhead = 25;

struct ViewItem {
    enum class Kind : std::uint8_t { Text, Line, Removed };
    Kind kind { Kind::Line };
    std::string text; // the merged fragments of a text item, or the line a line item shows
    std::uint64_t escaped_len { 0 }; // text items: the text's byte length as a JSON string, without quotes
    std::uint64_t seq { 0 };
    bool counted { false }; // line items: true for a line that is not a JSON object
};

struct ProgressMark {
    std::uint64_t item { 0 };
    bool chunk { false };
};

struct TaskViewState {
    std::vector<ViewItem> items; // never shortened; dropped items are marked removed
    std::deque<std::uint64_t> counted_queue; // text items and raw lines, in creation order
    std::uint64_t counted_bytes { 0 };
    std::map<std::string, std::vector<ProgressMark>, std::less<>> progress_groups;
    ViewFiles held_files;
    std::uint64_t line_counter { 0 }; // the seq of the next line
    bool turn_text_shown { false };
};

TaskViewState new_view_state();

// One log line without its line ending. Never fails.
void process_view_line(TaskViewState& state, std::string_view line);

// Whether the text holds a character that is neither Unicode white space nor U+FEFF.
bool has_visible_text(std::string_view text);

// How a line folds the progress lines of its tool call.
struct ProgressFoldKey {
    enum class Kind : std::uint8_t { None, Fold, Close };
    Kind kind { Kind::None };
    std::string id;
    bool chunk { false };
};
ProgressFoldKey progress_fold_key(json::Value const& event);

// The view line of a text item.
std::string text_view_line(std::string_view text);

}

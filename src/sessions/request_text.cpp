/*
 * Turns the agent's event lines and the last words of a turn into one short text for the user. The
 * overloads that take a string view parse it with read_agent_line and pass the result to the
 * AgentLine overloads, so both forms answer alike. Words taken from the agent pass through
 * clip_text, which joins white space and limits the length. request_text works on the last prose
 * line: it must read as a question, is cut to its last sentence, and is then sorted into question
 * or offer by two patterns. Apart from the patterns, compiled at first use, nothing is kept
 * between calls.
 */
#include "sessions/request_text.h"

#include "platform/regex.h"
#include "sessions/line_compact.h"
#include "sessions/prompt_title.h"
#include "sessions/text_chars.h"
#include "base/unicode_text.h"
#include "json/reader.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>

namespace ostley::sessions {

namespace {


// Counted in Unicode scalars, not bytes. A stop text can be longer, because StoppedSuffix is added
// after the headline was clipped.
constexpr std::size_t ClipLimit = 90;
constexpr std::string_view StoppedEarly = "The agent stopped before finishing. Tell it to keep going, or give new instructions.";
constexpr std::string_view StoppedSuffix = ", so the task may not be finished. Tell the agent to keep going, or give new instructions.";

// Matches at the end of the text only. "Stopped at step 3 - the task may not be finished." loses
// everything from the space before the hyphen, so that StoppedSuffix does not say the same thing
// twice.
platform::Regex const& unfinished_tail_pattern()
{
    static platform::Regex const pattern(
        R"((?i)(?:\s*[—–-]\s*the task may not be finished|\.?\s*the task is probably not finished)\.?\s*$)");
    return pattern;
}

// Anchored at the start, with room for one lead-in such as "so" or "if you like". A phrase in
// mid-sentence does not match, which is why request_text tries the last clause as well as the
// whole question.
platform::Regex const& offer_pattern()
{
    static platform::Regex const pattern(
        R"((?i)^(?:(?:so|and|or|also|then|now|next|if you like|if you'd like),?\s+)?(?:want (?:me to|a|an|the|some)\b|want\b[^?]{1,40}\b(?:too|as well)\?|do you (?:also )?want (?:me to|a|an|the|some)\b|do you also want\b|would you like me to|would you (?:also )?like (?:a|an|the|me|to)\b|would you also like\b|would it help (?:if i|to|me to)\b|shall i\b|should i (?:also|now|next|go ahead|then)\b|i can also\b|happy to\b))");
    return pattern;
}

platform::Regex const& not_offer_pattern()
{
    static platform::Regex const pattern(
        R"((?i)\b(?:delet\w*|drop\w*|wip\w*|eras\w*|destroy\w*|truncat\w*|purg\w*|reset\w*|overwrit\w*|force[- ]push\w*|proceed|go ahead|start|begin|implement|prod|production|or)\b)");
    return pattern;
}

json::Value const* member(json::Value const& value, std::string_view key)
{
    return value.is_object() ? value.find(key) : nullptr;
}

// The view points into `value`, which must outlive it.
std::optional<std::string_view> string_member(json::Value const& value, std::string_view key)
{
    auto const* found = member(value, key);
    if (!found || !found->is_string())
        return std::nullopt;
    return std::string_view(found->as_string());
}

bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

// The first of `keys` in `object` that is a string with something other than white space.
std::optional<std::string_view> first_filled(json::Value const& object, std::initializer_list<std::string_view> keys)
{
    for (auto key : keys) {
        // A blank or non-string value gives way to the next key: { "command": " ", "cmd": "ls" }
        // yields "ls". The text comes back untrimmed.
        if (auto text = string_member(object, key); text && !is_blank(*text))
            return text;
    }
    return std::nullopt;
}

bool equals_ascii_folded(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Steps over whole decoded characters, so the cut cannot fall inside a multi-byte one. Text
// without a letter or digit gives an empty view.
std::string_view drop_leading_non_alphanumeric(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        auto c = char_at(text, at);
        if (is_alphanumeric(c.value))
            break;
        at += c.length;
    }
    return text.substr(at);
}

// Builds the sentence shown for an early stop: "- tests still failing." becomes "Tests still
// failing" followed by StoppedSuffix.
std::string stop_text(std::string_view headline)
{
    std::string text = clip_text(drop_leading_non_alphanumeric(headline));
    if (auto tail = unfinished_tail_pattern().find(text))
        text.erase(tail->start, tail->end - tail->start);
    // The suffix opens with a comma, so a full stop before it has to go.
    while (!text.empty() && text.back() == '.')
        text.pop_back();
    std::string_view trimmed = trim_unicode(text);
    // A headline that is empty by now, or says no more than that the agent stopped, would add
    // nothing before the suffix; the fixed sentence replaces it.
    if (trimmed.empty() || equals_ascii_folded(trimmed, "the agent stopped before finishing"))
        return std::string(StoppedEarly);
    return upper_case_first(trimmed) + std::string(StoppedSuffix);
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether a prose line reads as a question to the user rather than code or a formula.
bool passes_question_test(std::string_view line)
{
    std::string text;
    // Backticks become letters, so even a one-letter name in backticks counts as a word below: `x`
    // turns into "codexcode".
    for (char c : line) {
        if (c == '`')
            text.append("code");
        else
            text.push_back(c);
    }
    // Closing emphasis would otherwise hide the question mark, as in "**Continue with this?**".
    while (!text.empty() && (text.back() == '_' || text.back() == '*'))
        text.pop_back();
    std::string_view trimmed = trim_unicode(text);
    if (trimmed.empty() || trimmed.back() != '?')
        return false;
    // One of these characters anywhere marks the line as code or a formula, for example "x = a ? b
    // : c?".
    if (trimmed.find_first_of("[]{}<>=|;") != std::string_view::npos)
        return false;
    int words = 0;
    std::size_t run = 0;
    for (char c : trimmed) {
        if (is_ascii_letter(c)) {
            ++run;
            continue;
        }
        // Only runs of two or more ASCII letters count as words. "Is x ok?" has two and passes; "x
        // + y?" has none and fails.
        words += run >= 2;
        run = 0;
    }
    words += run >= 2;
    return words >= 2;
}

// The end of the furthest-right occurrence of any of `separators` in `text`; 0 when none occurs.
std::size_t after_last_separator(std::string_view text, std::span<std::string_view const> separators)
{
    std::size_t start = 0;
    for (auto separator : separators) {
        // The separators are searched independently and the largest end wins: in "Done. Tests
        // pass! Continue?" the ends are 6 and 18, so the result is 18.
        if (auto at = text.rfind(separator); at != std::string_view::npos)
            start = std::max(start, at + separator.size());
    }
    return start;
}

}

std::string clip_text(std::string_view text)
{
    std::string joined;
    std::size_t at = 0;
    // Starting inside a space, together with the check that `joined` is not empty, drops leading
    // white space. A trailing run is dropped because a space is written only when another
    // character follows.
    bool in_space = true;
    while (at < text.size()) {
        auto c = char_at(text, at);
        if (is_unicode_white_space(c.value)) {
            in_space = true;
        } else {
            if (in_space && !joined.empty())
                joined.push_back(' ');
            in_space = false;
            joined.append(text.substr(at, c.length));
        }
        at += c.length;
    }
    if (scalar_count(joined) <= ClipLimit)
        return joined;
    // Cutting by scalars rather than bytes keeps the UTF-8 sequences whole.
    std::string clipped(scalar_prefix(joined, ClipLimit - 1));
    clipped.append("\u2026");
    return clipped;
}

StopReason stop_reason_text(AgentLine const& line)
{
    auto const* turn = line.as_written ? line.as<agent_event::TurnDone>() : nullptr;
    if (!turn || !is_false(turn->complete))
        return NotAStop {};
    // Tested before the headline is read, so an error stop carries no text even when the line has
    // a headline.
    if (text_of(turn->stop_kind) == "error")
        return ErrorStop {};
    // A missing headline becomes an empty string, for which stop_text returns StoppedEarly.
    return StopWithText { stop_text(text_of(turn->headline).value_or("")) };
}

StopReason stop_reason_text(std::string_view line)
{
    return stop_reason_text(read_agent_line(line));
}

std::optional<std::string> decision_question_text(AgentLine const& line)
{
    // A decision that is answered automatically does not wait for the user, so it gives no
    // question.
    auto const* decision = line.as<agent_event::DecisionRequired>();
    if (!decision || is_true(decision->auto_answer))
        return std::nullopt;
    auto question = text_of(decision->question);
    if (!question)
        return std::nullopt;
    return clip_text(*question);
}

std::optional<std::string> decision_question_text(std::string_view line)
{
    return decision_question_text(read_agent_line(line));
}

std::string tool_activity_text(std::string_view line)
{
    return tool_activity_text(read_agent_line(line));
}

std::string tool_activity_text(AgentLine const& line)
{
    // Any line may be asked, so its members are read from the generic value.
    json::Value const none;
    // `none` takes the place of a missing value or input, so the lookups below need no null checks
    // of their own.
    json::Value const& event = line.value ? *line.value : none;
    auto name = string_member(event, "toolName");
    if (!name)
        return "use a tool";
    json::Value const* input = member(event, "input");
    json::Value const& in = input ? *input : none;

    constexpr std::array<std::string_view, 6> RunTools { "run", "bash", "exec", "shell", "terminal", "run_command" };
    // A run tool without a filled command falls through to the last line and reads, for example,
    // "use bash". The file tools below do the same when they have no path.
    if (std::ranges::find(RunTools, *name) != RunTools.end()) {
        if (auto command = first_filled(in, { "command", "cmd", "script" }))
            return clip_text("run: " + std::string(*command));
    }

    struct VerbOf {
        std::string_view tool;
        std::string_view verb;
    };
    constexpr std::array<VerbOf, 12> Verbs { {
        { "cat", "read" }, { "view", "read" }, { "read_file", "read" },
        { "edit", "edit" }, { "edit_file", "edit" }, { "str_replace", "edit" }, { "apply_patch", "edit" }, { "replace_in_file", "edit" },
        { "write_file", "write" }, { "create_file", "write" },
        { "delete_file", "delete" }, { "remove_file", "delete" },
    } };
    auto verb = std::ranges::find_if(Verbs, [&](VerbOf const& v) { return v.tool == *name; });
    if (verb != Verbs.end()) {
        if (auto path = first_filled(in, { "path", "file_path", "file", "filename" }))
            return clip_text(std::string(verb->verb) + " " + std::string(*path));
    }
    return clip_text("use " + std::string(*name));
}

std::optional<RequestText> request_text(std::string_view last_turn_text)
{
    auto lines = prose_lines(last_turn_text);
    if (lines.empty() || !passes_question_test(lines.back()))
        return std::nullopt;
    std::string_view line = lines.back();

    constexpr std::array<std::string_view, 3> SentenceEnds { "? ", ". ", "! " };
    // passes_question_test rejects an empty line, so the size is at least 1 here and the
    // subtraction cannot wrap.
    std::string_view searched = line.substr(0, line.size() - 1);
    // Keeps the last sentence: "All tests pass. Want me to commit?" becomes "Want me to commit?".
    std::string question = clip_text(line.substr(after_last_separator(searched, SentenceEnds)));

    if (not_offer_pattern().matches_anywhere(question))
        return RequestText { RequestText::Kind::Question, std::move(question) };

    constexpr std::array<std::string_view, 6> ClauseBreaks { " \u2014 ", " \u2013 ", " - ", ": ", "; ", ", " };
    // The last clause finds the offer in "Tests pass, want me to commit?". The whole question is
    // tried too, because a comma can also cut an offer apart: "Want me to add tests, docs?" leaves
    // only "docs?" as its tail.
    std::string_view tail = trim_unicode(std::string_view(question).substr(after_last_separator(question, ClauseBreaks)));
    bool offer = offer_pattern().matches_anywhere(tail) || offer_pattern().matches_anywhere(question);
    // `tail` points into `question`, so both matches must be done before the string is moved.
    return RequestText { offer ? RequestText::Kind::Offer : RequestText::Kind::Question, std::move(question) };
}

}

/*
 * Recovers a short title from a prompt by matching the fixed phrases that surround the user's own
 * words. Fork and continue prompts are recognised first, since their titles are built from the
 * phrases themselves; other text is peeled from the outside in: resume prefix, orientation block,
 * later paragraphs, hint sentences. The phrases are matched byte for byte, so they must stay
 * identical to the wording of the prompts. Splitting text into prose lines is a separate helper
 * that shares only the trimming.
 */
#include "sessions/prompt_title.h"

#include "sessions/text_chars.h"
#include "base/unicode_text.h"

#include <array>

namespace ostley::sessions {

namespace {

constexpr std::string_view TaskMarker = "Task: ";
constexpr std::string_view ForkStart = "Fork of \"";
constexpr std::string_view ForkEnd = "\" \u2014 continue this work as a new task";
constexpr std::string_view ContinueSegment = "Continue where the previous session left off.";
constexpr std::string_view ContinueStart = "Continue where a previous ";
constexpr std::string_view ContinueFolder = " session in this folder";
constexpr std::string_view PausedPrefix = "Resume this task where it paused (";
constexpr std::array<std::string_view, 3> PlainPrefixes {
    "Resume this unfinished task: ",
    "Continue this task where it stopped: ",
    "Resume this task where it stopped: ",
};
constexpr std::string_view Orientation = "Project orientation \u2014 ";
constexpr std::string_view OrientationEnd = "\n\nTask: ";
constexpr std::array<std::string_view, 3> HintPhrases { "Earlier work is", "Check the workspace", "Last action may be" };

// Where the body after a resume prefix starts; none when the text has no resume prefix.
std::optional<std::size_t> resume_body_start(std::string_view text)
{
    if (text.starts_with(PausedPrefix)) {
        auto close = text.find("): ", PausedPrefix.size());
        if (close == std::string_view::npos)
            return std::nullopt;
        // Skips the three characters of "): ". In "Resume this task where it paused (step 3): Fix
        // it" the close is found at 40, so the body starts at 43.
        return close + 3;
    }
    for (auto prefix : PlainPrefixes) {
        if (text.starts_with(prefix))
            return prefix.size();
    }
    return std::nullopt;
}

// Whether the hint phrase at `at` stands as words of its own: after white space, before a character
// that is no letter or digit (or at the end).
bool hint_counts(std::string_view body, std::size_t at, std::size_t length)
{
    auto before = char_before(body, at);
    // A phrase at the very start of the body has no character before it and does not count, so a
    // task that opens with such words is not cut away entirely.
    if (before.length == 0 || !is_unicode_white_space(before.value))
        return false;
    // "Earlier work issue" is refused because an "s" follows the phrase "Earlier work is".
    auto after = char_at(body, at + length);
    return after.length == 0 || !is_alphanumeric(after.value);
}

std::string_view cut_before_hints(std::string_view body)
{
    std::size_t cut = body.size();
    for (auto phrase : HintPhrases) {
        // The search gives up once it reaches the best cut so far, so the earliest counting hint
        // wins whatever the order of the phrases. A match that does not count only moves the
        // search on by one byte.
        for (auto at = body.find(phrase); at != std::string_view::npos && at < cut; at = body.find(phrase, at + 1)) {
            if (hint_counts(body, at, phrase.size())) {
                cut = at;
                break;
            }
        }
    }
    return body.substr(0, cut);
}

}

std::optional<std::string> fork_prompt_title(std::string_view text)
{
    auto marker = text.rfind(TaskMarker);
    auto segment = trim_unicode(marker == std::string_view::npos ? text : text.substr(marker + TaskMarker.size()));
    if (segment.size() <= 8)
        return std::nullopt;
    if (segment.starts_with(ForkStart)) {
        auto rest = segment.substr(ForkStart.size());
        // The last closing phrase ends the title, so an old title that itself holds a quote or the
        // same phrase is kept in full.
        auto end = rest.rfind(ForkEnd);
        if (end == std::string_view::npos)
            return std::nullopt;
        return "Fork: " + std::string(rest.substr(0, end));
    }
    if (segment == ContinueSegment) {
        // The tool's name stands at the start of the whole prompt, not in the segment after the
        // marker, so `text` is examined here.
        if (text.starts_with(ContinueStart)) {
            auto after = text.substr(ContinueStart.size());
            if (auto end = after.find(ContinueFolder); end != std::string_view::npos)
                return "Continued " + std::string(after.substr(0, end)) + " session";
        }
        return std::string("Continued session");
    }
    return std::nullopt;
}

std::string resume_prompt_title(std::string_view text)
{
    if (auto title = fork_prompt_title(text))
        return std::move(*title);
    auto body_start = resume_body_start(text);
    std::string_view body = text.substr(body_start.value_or(0));
    // This has to come before the cut at the first blank line: the block ends with a blank line
    // and "Task: ", so cutting first would keep the orientation and lose the task.
    if (body.starts_with(Orientation)) {
        if (auto task = body.find(OrientationEnd); task != std::string_view::npos)
            body = body.substr(task + OrientationEnd.size());
    }
    // Only resumed prompts are cut at a blank line or hint; a prompt without the prefix keeps all
    // its paragraphs. "Resume this unfinished task: Fix login. Earlier work is saved" gives "Fix
    // login."
    if (body_start) {
        if (auto blank = body.find("\n\n"); blank != std::string_view::npos)
            body = body.substr(0, blank);
        body = cut_before_hints(body);
    }
    body = trim_unicode(body);
    return std::string(body.empty() ? text : body);
}

std::vector<std::string_view> prose_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    bool in_fence = false;
    std::size_t start = 0;
    // `<=` lets the last line through when it has no line feed; `start` then becomes size + 1 and
    // ends the loop.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        auto line = trim_unicode(text.substr(start, end - start));
        // Lines are trimmed first, so an indented fence counts too. A fence that is never closed
        // hides the rest of the text.
        if (line.starts_with("```") || line.starts_with("~~~"))
            in_fence = !in_fence;
        else if (!line.empty() && !in_fence)
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}

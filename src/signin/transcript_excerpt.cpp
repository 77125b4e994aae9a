#include "signin/transcript_excerpt.h"

#include "platform/folder.h"
#include "signin/text_rules.h"

#include <fmt/format.h>

#include <algorithm>

namespace ostley::signin {

namespace {

constexpr std::size_t max_messages = 30;
constexpr std::size_t max_characters = 1500;
constexpr std::size_t max_bytes = 24000;

// The text unchanged up to n characters (code points); otherwise its first n followed by " … (truncated)".
std::string cut_marked(std::string_view text, std::size_t n)
{
    auto head = first_characters(text, n);
    if (head.size() == text.size())
        return std::string(text);
    return fmt::format("{} \u2026 (truncated)", head);
}

bool lies_inside(std::filesystem::path const& path, std::filesystem::path const& root)
{
    return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

// The canonical path and the source's name, when a source owns the transcript.
std::optional<std::pair<std::filesystem::path, std::string>> owning_source(std::string_view transcript_path, std::vector<TranscriptSource> const& sources)
{
    std::filesystem::path path(transcript_path);
    auto status = platform::path_status(path, platform::Links::NoFollow);
    if (!status || status->kind != platform::EntryKind::File || path.extension() != ".jsonl")
        return std::nullopt;
    auto canonical = platform::real_path(path);
    if (!canonical)
        return std::nullopt;
    for (auto const& source : sources) {
        auto root = platform::real_path(source.root);
        if (root && lies_inside(*canonical, *root))
            return std::pair { *canonical, source.name };
    }
    return std::nullopt;
}

}

std::string transcript_line(json::Value const& message)
{
    auto const* role = message.find("role");
    auto const* text = message.find("text");
    std::string_view label = role && role->is_string() && role->as_string() == "user" ? "User" : "Assistant";
    std::string_view body = text && text->is_string() ? std::string_view(text->as_string()) : std::string_view {};
    return fmt::format("{}: {}", label, cut_marked(trim_white(body), max_characters));
}

Result<std::string> transcript_excerpt(std::string_view transcript_path, std::vector<TranscriptSource> const& sources, TranscriptTail const& read_tail)
{
    auto owner = owning_source(transcript_path, sources);
    if (!owner)
        return fail("not a Claude Code or Codex transcript");
    auto const& [path, source_name] = *owner;
    auto messages = read_tail(source_name, path);

    auto first = messages.size() > max_messages ? messages.size() - max_messages : 0;
    std::vector<std::string> lines;
    for (auto i = first; i < messages.size(); ++i)
        lines.push_back(transcript_line(messages[i]));

    // Newest first: keep lines while they fit; the first that does not ends the walk.
    std::size_t total = 0;
    std::size_t kept = 0;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (total + it->size() > max_bytes)
            break;
        total += it->size() + 2;
        ++kept;
    }
    std::string joined;
    auto const start = lines.size() - kept;
    for (auto i = start; i < lines.size(); ++i) {
        if (i != start)
            joined += "\n\n";
        joined += lines[i];
    }

    bool complete = messages.size() <= max_messages && kept == lines.size();
    std::string_view marker = complete ? "" : " (truncated) \u2014 older messages omitted";
    std::string_view tool = source_name == "codex" ? "Codex" : "Claude Code";
    return fmt::format("Continue where a previous {} session in this folder left off.\n\n"
                       "Its most recent conversation (secrets redacted){}:\n\n{}\n\nTask: Continue where the previous session left off.",
        tool, marker, joined);
}

}

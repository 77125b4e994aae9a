/*
 * Writes single lines to the hygiene log and reads the newest run summary back from its end.
 * `log_entry` builds the JSON object and `append_line` adds it to the file it is given. In the
 * other direction `hygiene_last_run_cleanup` finds the log, and `last_run_summary` searches its
 * tail backwards for the wanted project. No state is kept between calls.
 */
#include "hygiene/log.h"

#include "platform/folder.h"
#include "platform/known_folders.h"
#include "tools/text.h"
#include "json/reader.h"
#include "json/writer.h"

#include <chrono>

namespace ostley::hygiene {

namespace fs = std::filesystem;

namespace {

    // Bytes read from the log's end. The log keeps growing, so this bounds the cost of a look; a
    // summary further back counts as none.
    constexpr std::uint64_t summary_window = 262'144;

    double seconds_now()
    {
        auto seconds = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        return seconds < 0 ? 0 : seconds;
    }

    // Falls back to the path as given, so a project folder that no longer resolves can still match
    // a summary with the same spelling.
    fs::path canonical_or_same(fs::path const& path)
    {
        auto canonical = platform::real_path(path);
        return canonical ? *canonical : path;
    }

    double number_of(json::Value const& line, std::string_view key)
    {
        auto const* value = line.find(key);
        return value && value->is_number() ? value->as_f64() : 0.0;
    }

    // The first 64 characters (code points) of a string member; empty when missing or not a string.
    std::string short_text(json::Value const& line, std::string_view key)
    {
        auto const* value = line.find(key);
        if (!value || !value->is_string())
            return {};
        auto const& text = value->as_string();
        std::size_t characters = 0;
        std::size_t at = 0;
        while (at < text.size() && characters < 64) {
            auto c = static_cast<unsigned char>(text[at]);
            // The lead byte gives the step: 0xC3 moves 2 bytes, 0xE2 moves 3, so the cut falls
            // between characters. A sequence broken off at the end can carry `at` past the text,
            // which the `min` below catches.
            at += c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            ++characters;
        }
        return text.substr(0, std::min(at, text.size()));
    }

}

std::optional<fs::path> hygiene_log_path()
{
    auto home = platform::home_folder();
    if (!home)
        return std::nullopt;
    return *home / ".nestrel/hygiene.log";
}

json::Value log_entry(std::string_view kind, std::string_view path, std::uint64_t bytes, std::string_view reason,
    std::vector<CheckOutcome> const& checks)
{
    auto predicate = json::Value::object();
    for (auto const& check : checks)
        predicate.set(check.name, check.passed);
    auto line = json::Value::object();
    line.set("actor", "ostley");
    line.set("at", seconds_now());
    line.set("bytes", bytes);
    line.set("kind", kind);
    line.set("path", path);
    line.set("predicate", std::move(predicate));
    line.set("reason", reason);
    return line;
}

json::Value log_entry(CleanupItem const& item)
{
    return log_entry(item.kind, item.path, item.bytes, item.reason, item.checks);
}

// The result of making the folders is ignored because opening the folder decides: it works if the
// folder was already there and reports the error otherwise.
Result<void> append_line(fs::path const& log, json::Value const& line)
{
    (void)platform::make_folders(log.parent_path());
    auto folder = platform::Folder::open(log.parent_path());
    if (!folder)
        return fail(folder.error().text);
    auto file = folder->open_append(log.filename().string(), 0644);
    if (!file)
        return fail(file.error().text);
    // A line that cannot be written is lost; the clean-up it tells of happened all the same.
    (void)platform::write_all(*file, json::write_compact(line) + "\n");
    return {};
}

std::optional<LastRunSummary> last_run_summary(fs::path const& log, fs::path const& project)
{
    auto file = platform::open_path(log);
    auto info = file ? platform::status_of(file->get()) : std::nullopt;
    if (!info)
        return std::nullopt;
    auto length = info->size;
    // A log of 300'000 bytes is read from byte 37'856 on.
    auto start = length < summary_window ? 0 : length - summary_window;
    auto bytes = platform::read_at(*file, start, static_cast<std::size_t>(length - start));
    if (!bytes)
        return std::nullopt;
    auto text = tools::decode_utf8_lossy(*bytes);
    auto wanted = canonical_or_same(project);
    std::string_view rest(text);
    while (!rest.empty()) {
        // Takes lines from the end, so the first match is the newest. "a\nb\n" yields an empty
        // line, then "b", then "a"; without a newline left, the remainder is the last line.
        auto cut = rest.rfind('\n', rest.size() - 1);
        std::string_view line = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(0, cut);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.empty())
            continue;
        // The window may start in the middle of a line. That fragment does not parse as an object
        // and is passed over like any other malformed line.
        auto value = json::parse(line);
        if (!value || !value->is_object())
            continue;
        auto const* kind = value->find("kind");
        auto const* repo = value->find("repo");
        // Lines made by `log_entry` have no "repo" member, so they drop out here.
        if (!kind || !kind->is_string() || kind->as_string() != "run_cleanup" || !repo || !repo->is_string())
            continue;
        if (canonical_or_same(fs::path(repo->as_string())) != wanted)
            continue;
        // The values are positional and must stay in the order of the struct's fields. A missing
        // number becomes 0.
        return LastRunSummary {
            number_of(*value, "archived"),
            number_of(*value, "at"),
            number_of(*value, "bytes_after"),
            number_of(*value, "bytes_before"),
            number_of(*value, "delta"),
            number_of(*value, "kept"),
            number_of(*value, "removed"),
            short_text(*value, "run_id"),
            short_text(*value, "state"),
        };
    }
    return std::nullopt;
}

std::optional<LastRunSummary> hygiene_last_run_cleanup(std::string const& repo)
{
    auto log = hygiene_log_path();
    if (!log)
        return std::nullopt;
    return last_run_summary(*log, fs::path(repo));
}

}

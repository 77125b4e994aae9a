#include "hygiene/log.h"

#include "platform/fd.h"
#include "platform/known_folders.h"
#include "platform/system_error.h"
#include "tools/text.h"
#include "json/reader.h"
#include "json/writer.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostley::hygiene {

namespace fs = std::filesystem;

namespace {

    constexpr std::uint64_t summary_window = 262'144;

    double seconds_now()
    {
        auto seconds = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        return seconds < 0 ? 0 : seconds;
    }

    fs::path canonical_or_same(fs::path const& path)
    {
        std::error_code error;
        auto canonical = fs::canonical(path, error);
        return error ? path : canonical;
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

Result<void> append_line(fs::path const& log, json::Value const& line)
{
    std::error_code ignored;
    fs::create_directories(log.parent_path(), ignored);
    platform::Fd file(::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!file)
        return fail(platform::system_error_text(errno));
    auto text = json::write_compact(line) + "\n";
    std::string_view rest(text);
    while (!rest.empty()) {
        auto written = ::write(file.get(), rest.data(), rest.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::optional<LastRunSummary> last_run_summary(fs::path const& log, fs::path const& project)
{
    platform::Fd file(::open(log.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info { };
    if (!file || ::fstat(file.get(), &info) != 0)
        return std::nullopt;
    auto length = static_cast<std::uint64_t>(info.st_size);
    auto start = length < summary_window ? 0 : length - summary_window;
    std::string bytes;
    char buffer[65536];
    auto offset = static_cast<off_t>(start);
    while (true) {
        auto got = ::pread(file.get(), buffer, sizeof buffer, offset);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    auto text = tools::decode_utf8_lossy(bytes);
    auto wanted = canonical_or_same(project);
    std::string_view rest(text);
    while (!rest.empty()) {
        auto cut = rest.rfind('\n', rest.size() - 1);
        std::string_view line = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(0, cut);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.empty())
            continue;
        auto value = json::parse(line);
        if (!value || !value->is_object())
            continue;
        auto const* kind = value->find("kind");
        auto const* repo = value->find("repo");
        if (!kind || !kind->is_string() || kind->as_string() != "run_cleanup" || !repo || !repo->is_string())
            continue;
        if (canonical_or_same(fs::path(repo->as_string())) != wanted)
            continue;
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

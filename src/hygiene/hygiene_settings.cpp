/*
 * Reads the user's limits and measures the program's data folders against them. Reading cannot
 * fail: whatever is unusable leaves a default standing. `disk_budget` turns the limits into bytes,
 * adds up the `.nestrel` trees, and sets the flags and the warnings from the same figures. The
 * text helpers round for display only; comparisons use whole bytes.
 */
#include "hygiene/hygiene_settings.h"

#include "hygiene/folder_measures.h"
#include "platform/folder.h"
#include "platform/known_folders.h"
#include "platform/read_file.h"
#include "json/reader.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace ostley::hygiene {

namespace fs = std::filesystem;

namespace {

    // Gives nothing for a value that cannot serve as a limit, such as "20" in quotes, 0 or -3, so
    // the caller falls back key by key and one bad entry does not spoil the others.
    std::optional<double> positive_number(json::Value const& document, std::string_view key)
    {
        if (!document.is_object())
            return std::nullopt;
        auto const* value = document.find(key);
        if (!value || !value->is_number())
            return std::nullopt;
        double number = value->as_f64();
        if (!std::isfinite(number) || number <= 0)
            return std::nullopt;
        return number;
    }

    // Rounded to `decimals` places from the value's exact binary form, an exact half to even.
    std::string fixed(double value, int decimals)
    {
        return fmt::format("{:.{}f}", value, decimals);
    }

    // Halves away from zero.
    double round_half_away(double value, double scale)
    {
        return std::round(value * scale) / scale;
    }

}

HygieneSettings read_hygiene_settings(fs::path const& base)
{
    HygieneSettings settings;
    auto text = platform::read_whole_file(base / ".nestrel/hygiene.json");
    if (!text)
        return settings;
    auto document = json::parse(*text);
    if (!document)
        return settings;
    settings.project_gb = positive_number(*document, "project_gb").value_or(settings.project_gb);
    settings.global_gb = positive_number(*document, "global_gb").value_or(settings.global_gb);
    settings.free_warn_gb = positive_number(*document, "free_warn_gb").value_or(settings.free_warn_gb);
    // Whole days only: 14.9 becomes 14 and 0.5 becomes 0. The cap is the largest 32-bit value,
    // because converting a larger double would be undefined.
    if (auto days = positive_number(*document, "worktree_age_days"))
        settings.worktree_age_days = static_cast<std::uint32_t>(std::min(std::floor(*days), 4'294'967'295.0));
    return settings;
}

// The unit is chosen from the exact count, before rounding, so 999,999,999 reads "1000 MB" and not
// "1.0 GB". MB and KB round halves up, so 1,500 is "2 KB".
std::string human_size(std::uint64_t bytes)
{
    if (bytes >= 1'000'000'000)
        return fixed(double(bytes) / 1e9, 1) + " GB";
    if (bytes >= 1'000'000)
        return fmt::format("{} MB", std::uint64_t(std::llround(double(bytes) / 1e6)));
    if (bytes < 1000)
        return fmt::format("{} B", bytes);
    return fmt::format("{} KB", std::uint64_t(std::llround(double(bytes) / 1e3)));
}

std::string gb_text(double gb)
{
    if (gb == std::floor(gb))
        return fmt::format("{}", static_cast<std::int64_t>(gb));
    auto rounded = round_half_away(gb, 10.0);
    // Rounding can produce a whole number, which is again written without a decimal: 19.96 becomes
    // 20 and reads "20", while 12.25 becomes "12.3".
    if (rounded == std::floor(rounded))
        return fmt::format("{}", static_cast<std::int64_t>(rounded));
    return fmt::format("{}", rounded);
}

std::uint64_t gb_to_bytes(double gb)
{
    double bytes = gb * 1e9;
    // Written as a negation so that NaN also ends here.
    if (!(bytes > 0))
        return 0;
    // As a double this literal is 2^64, so anything below it fits the cast that follows.
    if (bytes >= 18446744073709551615.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(bytes);
}

// Unknown free space gives no warning, nor does space exactly at the limit. With a limit of 10,
// one byte less than 10 GB warns with "10.0 GB free (under 10 GB)", since the size is rounded.
std::optional<std::string> free_space_warning(std::optional<std::uint64_t> free_bytes, HygieneSettings const& settings)
{
    if (!free_bytes || *free_bytes >= gb_to_bytes(settings.free_warn_gb))
        return std::nullopt;
    return fmt::format(
        "Low disk space: {} free (under {} GB)", human_size(*free_bytes), gb_text(settings.free_warn_gb));
}

std::optional<std::string> hygiene_free_space(std::string const&)
{
    return free_space_warning(std::nullopt, read_hygiene_settings(platform::home_folder().value_or(fs::path())));
}

DiskBudget disk_budget(fs::path const& project, std::vector<std::string> const& registered, fs::path const& home,
    HygieneSettings const& settings, std::optional<std::uint64_t> free_bytes, platform::FolderSizes* measured)
{
    DiskBudget budget;
    budget.project_bytes
        = measured ? platform::measure_tree(project / ".nestrel", measured, 3).bytes : tree_size(project / ".nestrel");
    auto project_canonical = platform::real_path(project);
    bool known = project_canonical.has_value();
    std::vector<fs::path> counted;
    std::uint64_t others = 0;
    for (auto const& folder : registered) {
        auto resolved = platform::real_path(fs::path(folder));
        // A registered folder that does not resolve, for instance one since deleted, adds nothing.
        if (!resolved)
            continue;
        auto const& canonical = *resolved;
        // The project's own bytes are added separately below, so counting it here would double
        // them.
        if (known && canonical == *project_canonical)
            continue;
        // Resolved paths are compared, so a folder registered both directly and through a link
        // counts once.
        if (std::ranges::find(counted, canonical) != counted.end())
            continue;
        counted.push_back(canonical);
        others += tree_size(canonical / ".nestrel");
    }
    // Home, this project and the others together: 5 GB, 21 GB and 40 GB make 66 GB, over a limit
    // of 60.
    budget.global_bytes = tree_size(home / ".nestrel") + budget.project_bytes + others;
    budget.project_budget_bytes = gb_to_bytes(settings.project_gb);
    budget.global_budget_bytes = gb_to_bytes(settings.global_gb);
    budget.free_warn_bytes = gb_to_bytes(settings.free_warn_gb);
    budget.free_bytes = free_bytes;
    // Exactly at the budget is not over it.
    budget.project_over = budget.project_bytes > budget.project_budget_bytes;
    budget.global_over = budget.global_bytes > budget.global_budget_bytes;
    // The same test as in `free_space_warning`, so flag and message agree; change both together.
    budget.low_free = free_bytes && *free_bytes < budget.free_warn_bytes;
    if (budget.project_over)
        budget.warnings.push_back(fmt::format("This project's Vemra data uses {} of its {} GB budget",
            human_size(budget.project_bytes), gb_text(settings.project_gb)));
    if (budget.global_over)
        budget.warnings.push_back(fmt::format("Vemra data on this machine uses {} of its {} GB budget",
            human_size(budget.global_bytes), gb_text(settings.global_gb)));
    if (auto warning = free_space_warning(free_bytes, settings))
        budget.warnings.push_back(std::move(*warning));
    return budget;
}

}

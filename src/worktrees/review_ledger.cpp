/*
 * Reads the ledger files in three stages: list the folder, choose files by name, then parse them
 * line by line into one shared vector. Sorting comes before the limits are applied, so the same
 * folder contents give the same records in the same order. A file or line that does not qualify is
 * passed over and the rest still count.
 */
#include "worktrees/review_ledger.h"

#include "json/reader.h"
#include "platform/nofollow_fs.h"
#include "platform/root_reads.h"
#include "tools/text.h"
#include "worktrees/git_text.h"

#include <algorithm>
#include <string>

namespace ostley::worktrees {

namespace {

    constexpr std::size_t most_files = 200;
    constexpr std::size_t most_records = 5000;
    constexpr std::uint64_t largest_file = 4'194'304;

    // The extension is what follows the last dot; a name that is only ".jsonl" has none.
    bool is_ledger_name(std::string_view name)
    {
        // The match is case-sensitive and looks at the last dot only, so "a.jsonl.bak" is not a
        // ledger.
        auto dot = name.rfind('.');
        return dot != std::string_view::npos && dot > 0 && name.substr(dot + 1) == "jsonl";
    }

}

void collect_ledger_records(std::vector<json::Value>& records, std::string_view text)
{
    for (auto line : tools::split_lines(text)) {
        auto value = json::parse(trim_white_space(line));
        // Blank or half-written lines fail to parse and are dropped here, without affecting their
        // neighbours.
        if (!value || !value->is_object())
            continue;
        auto const* entry = value->find("entry");
        if (entry && entry->is_string() && entry->as_string() == "record")
            records.push_back(std::move(*value));
    }
}

std::vector<json::Value> read_review_ledger(std::string_view project)
{
    std::vector<json::Value> records;
    // Links at either step make the ledger absent, whatever they point to.
    auto folder = platform::open_folder_beneath(project, ".nestrel/quality");
    if (!folder)
        return records;
    auto entries = platform::list_folder_entries(*folder);
    if (!entries)
        return records;
    std::vector<platform::EntryStatus> ledgers;
    for (auto& entry : *entries) {
        if (is_ledger_name(entry.name))
            ledgers.push_back(std::move(entry));
    }
    std::ranges::sort(ledgers, {}, &platform::EntryStatus::name);
    // Entries are cut before their kind is checked, so a folder named "x.jsonl" takes one of the
    // 200 places.
    if (ledgers.size() > most_files)
        ledgers.resize(most_files);

    for (auto const& ledger : ledgers) {
        if (ledger.kind != platform::EntryKind::File || ledger.size > largest_file)
            continue;
        auto text = platform::read_file_in_root(project, { ".nestrel", "quality", ledger.name });
        // The size is checked again because the file may have grown since it was listed.
        if (!text || !*text || (*text)->size() > largest_file)
            continue;
        collect_ledger_records(records, **text);
        // A file is added whole before the count is checked: 4,990 records plus 30 make 5,020,
        // which is then cut to 5,000.
        if (records.size() >= most_records) {
            records.resize(most_records);
            break;
        }
    }
    return records;
}

}

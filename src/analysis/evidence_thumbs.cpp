#include "analysis/evidence_thumbs.h"

#include "analysis/image_reading.h"
#include "base/safe_names.h"
#include "json/reader.h"
#include "platform/folder.h"
#include "platform/root_reads.h"
#include "platform/system_error.h"
#include "tools/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>

namespace ostley::analysis {

namespace fs = std::filesystem;

Result<std::vector<EvidenceThumb>> list_evidence_screenshots(
    std::string_view cwd, std::string_view flow_id, std::vector<std::string> const& ids)
{
    if (!is_safe_name(flow_id))
        return fail(fmt::format("invalid flow id: {}", flow_id));
    auto canonical = platform::real_path(fs::path(std::string(cwd)));
    if (!canonical)
        return fail(fmt::format("{}: {}", cwd, canonical.error().text));
    auto const& root = *canonical;
    std::set<std::string, std::less<>> wanted(ids.begin(), ids.begin() + std::ptrdiff_t(std::min(ids.size(), wanted_evidence_limit)));

    std::vector<std::string> components { ".nestrel", "evidence", std::string(flow_id), "ui", "loop" };
    auto shown = fmt::format("{}", fmt::join(components, "/"));
    std::vector<EvidenceThumb> thumbs;
    auto refused = [&] { return fail(fmt::format("refused: {} goes through a symlink or is not a directory", shown)); };
    // Each component is opened beneath the one before it without following a link.
    platform::Fd folder;
    for (std::size_t depth = 1; depth <= components.size(); ++depth) {
        auto opened = platform::join_no_symlink(root.string(), { components.begin(), components.begin() + std::ptrdiff_t(depth) });
        if (!opened) {
            if (opened.error().failure == platform::RootFailure::NotFound)
                return thumbs;
            return refused();
        }
        auto status = platform::status_of(opened->get());
        if (!status || status->kind != platform::EntryKind::Folder)
            return refused();
        folder = std::move(*opened);
    }

    auto entries = platform::list_folder_entries(folder);
    if (!entries)
        return fail(platform::system_error_text(errno));
    std::vector<std::string> names;
    for (auto const& entry : *entries) {
        auto text = tools::decode_utf8_lossy(entry.name);
        if (entry.kind == platform::EntryKind::File && text.size() > 4 && text.ends_with(".json"))
            names.push_back(entry.name);
    }
    std::ranges::sort(names);
    if (names.size() > evidence_record_limit)
        names.resize(evidence_record_limit);

    for (auto const& name : names) {
        auto record_path = components;
        record_path.push_back(name);
        auto text = platform::read_file_in_root(root.string(), record_path);
        if (!text || !*text)
            continue;
        auto record = json::parse(**text);
        if (!record || !record->is_object())
            continue;
        auto const* id = record->find("evidence_id");
        auto const* screenshot = record->find("screenshot");
        if (!id || !id->is_string() || !screenshot || !screenshot->is_string())
            continue;
        if (!wanted.contains(id->as_string())
            || std::ranges::any_of(thumbs, [&](EvidenceThumb const& thumb) { return thumb.evidence_id == id->as_string(); }))
            continue;
        fs::path image(screenshot->as_string());
        auto url = image_data_url(root.string(), (image.is_absolute() ? image : root / image).string());
        if (!url)
            continue;
        thumbs.push_back(EvidenceThumb { id->as_string(), std::move(*url) });
    }
    return thumbs;
}

}

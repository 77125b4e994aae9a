/*
 * Collects the release notes for the running version and for the newest published one. Notes from
 * the manifest pass parse_release_notes, go into a small cache file and are then read back, so
 * notes fetched before an update can still be shown once that version runs. The running version is
 * looked up in the cache first and in the bundled resource file second. A failure along the way
 * leaves a field empty instead of stopping the call.
 */
#include "shell/whats_new.h"

#include "platform/folder.h"
#include "json/json.h"
#include "platform/atomic_write.h"
#include "platform/known_folders.h"
#include "base/unicode_text.h"
#include "platform/read_file.h"
#include "shell/update_floor.h"

#include <algorithm>

namespace ostley::shell {

namespace {

    constexpr std::size_t notes_text_limit = 4096;
    constexpr std::size_t max_bullets = 8;
    constexpr std::size_t max_bullet_length = 160;
    constexpr std::size_t max_cached_versions = 5;

    // Control characters, and the invisible ones that can hide or reorder text.
    bool forbidden_in_bullet(char32_t c)
    {
        return c <= 0x1f || (c >= 0x7f && c <= 0x9f) || c == 0xad || c == 0x61c || c == 0x180e
            || (c >= 0x200b && c <= 0x200f) || (c >= 0x2028 && c <= 0x202e) || (c >= 0x2060 && c <= 0x2069)
            || c == 0xfeff || (c >= 0xe000 && c <= 0xf8ff) || (c >= 0xfff9 && c <= 0xfffb);
    }

    // The length counts decoded code points, not bytes: 160 two-byte letters take 320 bytes and
    // still pass. Text that does not decode as UTF-8 fails here too.
    bool bullet_valid(std::string const& bullet)
    {
        auto scalars = decode_utf8(bullet);
        if (!scalars || scalars->empty() || scalars->size() > max_bullet_length)
            return false;
        return std::ranges::none_of(*scalars, forbidden_in_bullet);
    }

    // A file that is missing, not UTF-8 or not parsable reads as an empty list. The entries
    // themselves are not checked here, so whats_new runs bullets_valid on the one it wants to
    // show.
    std::vector<Notes> read_cache(std::filesystem::path const& file)
    {
        auto text = platform::read_whole_file(file);
        if (!text || !is_valid_utf8(*text))
            return {};
        auto cache = json::from_text<Cache>(*text);
        if (!cache)
            return {};
        return std::move(cache->notes);
    }

    void store_latest(std::filesystem::path const& folder, Notes const& latest)
    {
        auto file = folder / "whats-new.json";
        auto notes = read_cache(file);
        // Removing the old entry first keeps one entry per version and moves a version fetched
        // again to the end, the side the trim below keeps.
        std::erase_if(notes, [&](Notes const& n) { return n.version == latest.version; });
        notes.push_back(latest);
        // With five cached and one added, end - 5 drops just the first entry. The size check keeps
        // that iterator from falling before the beginning.
        if (notes.size() > max_cached_versions)
            notes.erase(notes.begin(), notes.end() - max_cached_versions);
        // Through a temporary file of this process and a rename: overlapping calls never share a
        // temporary name, and the last rename stays.
        (void)write_atomic(file, json::to_compact(Cache { std::move(notes) }));
    }

}

bool bullets_valid(std::vector<std::string> const& bullets)
{
    if (bullets.empty() || bullets.size() > max_bullets)
        return false;
    return std::ranges::all_of(bullets, bullet_valid);
}

std::optional<Notes> parse_release_notes(std::string_view text, std::string_view version)
{
    if (text.size() > notes_text_limit || !std::ranges::all_of(text, [](char c) { return c >= 0x20 && c <= 0x7e; }))
        return std::nullopt;
    auto value = json::parse(text);
    // Four members here and four successful lookups below together mean that no additional field
    // is accepted.
    if (!value || !value->is_object() || value->as_object().size() != 4)
        return std::nullopt;
    auto const* v = value->find("v");
    auto const* surface = value->find("surface");
    auto const* notes_version = value->find("version");
    auto const* bullets = value->find("bullets");
    if (!v || v->kind() != json::Kind::PosInt || v->as_u64() != 1)
        return std::nullopt;
    if (!surface || !surface->is_string() || surface->as_string() != "ostley")
        return std::nullopt;
    if (!notes_version || !notes_version->is_string() || notes_version->as_string() != version)
        return std::nullopt;
    if (!bullets)
        return std::nullopt;
    auto list = json::from_value<std::vector<std::string>>(*bullets);
    if (!list || !bullets_valid(*list))
        return std::nullopt;
    return Notes { std::string(version), std::move(*list) };
}

std::optional<Notes> fetch_release_notes()
{
    auto manifest = fetch_version_manifest();
    if (!manifest)
        return std::nullopt;
    auto const* latest = manifest->find("latest");
    if (!latest || !latest->is_string())
        return std::nullopt;
    auto const* notes = manifest->find("notes");
    if (!notes || !notes->is_string())
        return std::nullopt;
    return parse_release_notes(notes->as_string(), latest->as_string());
}

WhatsNew whats_new(std::string const& current, std::optional<std::filesystem::path> const& resource_notes)
{
    WhatsNew result { .current = current, .latest = fetch_release_notes() };
    if (auto folder = platform::ostley_home()) {
        if (result.latest) {
            (void)platform::make_folders(*folder);
            store_latest(*folder, *result.latest);
        }
        // Read after store_latest, so when the running version is also the newest, the notes
        // fetched a moment ago are found here.
        auto notes = read_cache(*folder / "whats-new.json");
        auto it = std::ranges::find(notes, current, &Notes::version);
        if (it != notes.end() && bullets_valid(it->bullets))
            result.installed = *it;
    }
    if (!result.installed && resource_notes) {
        // A final newline would fail the printable-ASCII check in parse_release_notes, hence the
        // trim. The notes must also name the running version, or installed stays empty.
        if (auto text = platform::read_whole_file(resource_notes->string()); text && is_valid_utf8(*text)) {
            result.installed = parse_release_notes(trim_unicode_end(*text), current);
        }
    }
    return result;
}

WhatsNew ostley_whats_new(platform::WebviewShell& app)
{
    std::optional<std::filesystem::path> resource_notes;
    if (auto folder = app.resource_folder())
        resource_notes = std::filesystem::path(*folder) / "release-notes" / "ostley.json";
    return whats_new(app.version(), resource_notes);
}

}

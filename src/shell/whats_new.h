#pragma once

// What's new: the notes of the running version and of the newest published one. Notes arrive in
// the signed version manifest and are kept in ~/.nestrel/ostley/whats-new.json; the application's
// resources cover the running version when that cache has nothing for it.

#include "json/record.h"
#include "platform/webview_shell.h"
#include "shell/whats_new_records.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::shell {

struct WhatsNew {
    std::string current;
    std::optional<Notes> installed;
    std::optional<Notes> latest;
};

// 1 to 8 bullets, each 1 to 160 characters free of control and invisible formatting characters.
bool bullets_valid(std::vector<std::string> const& bullets);

// A notes text for `version`: at most 4096 bytes of printable ASCII holding exactly
// {"v": 1, "surface": "ostley", "version": <version>, "bullets": [...]} with valid bullets.
std::optional<Notes> parse_release_notes(std::string_view text, std::string_view version);

// The notes of the manifest's `latest` version, from the signed manifest.
std::optional<Notes> fetch_release_notes();

WhatsNew whats_new(std::string const& current, std::optional<std::filesystem::path> const& resource_notes);

// The command.
WhatsNew ostley_whats_new(platform::WebviewShell& app);

}

template<>
struct ostley::json::Describe<ostley::shell::WhatsNew> {
    using W = ostley::shell::WhatsNew;
    static constexpr std::string_view name = "WhatsNew";
    static constexpr auto fields = std::tuple {
        field("current", &W::current),
        field("installed", &W::installed),
        field("latest", &W::latest),
    };
};

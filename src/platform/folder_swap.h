#pragma once

// Putting a folder that was made beside its destination in place in one step, so that whoever looks
// (or a crash at any moment) finds either the old folder whole or the new one whole.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace ostley::platform {

enum class PlaceFailure : std::uint8_t {
    Exists, // the destination exists (rename_no_replace)
    Missing, // one of the two paths does not exist (exchange_paths)
    System,
};

struct PlaceError {
    PlaceFailure failure { PlaceFailure::System };
    std::string text; // the system's text
};

// Renames `from` to `to` unless something exists at `to`. Both lie in one file system.
std::expected<void, PlaceError> rename_no_replace(std::filesystem::path const& from, std::filesystem::path const& to);

// Swaps the two paths in one step: each then names what the other named.
std::expected<void, PlaceError> exchange_paths(std::filesystem::path const& first, std::filesystem::path const& second);

}

#pragma once

// The journal of a clean-up step that a kill may cut short, kept in the project
// (`<project>/.nestrel/<name>`): one JSON object, written before the step and removed once it is
// done, so that the next run finds what was under way and finishes it or puts it back.

#include "base/result.h"
#include "json/value.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::hygiene {

class Journal {
public:
    Journal(std::string_view repo, std::string_view name)
        : m_path(std::filesystem::path(repo) / ".nestrel" / name)
    {
    }

    // Replaces the journal with `note` (compact JSON) in one step, its folder made when missing.
    Result<void> write(json::Value const& note) const;
    // Removes the journal; a missing one is no failure.
    void clear() const;
    // The journal's object; nothing when there is none, it is not a regular file (a link at it is
    // refused), cannot be read or holds no JSON object.
    std::optional<json::Value> read() const;

private:
    std::filesystem::path m_path;
};

// The string member `key` of a journal's object; "" when it is missing or not a string.
std::string journal_text(json::Value const& note, std::string_view key);

}

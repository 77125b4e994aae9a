/*
 * Describes the records of the release-notes cache and the JSON field names they are read and
 * written under.
 */
#pragma once

// The what's-new cache, ~/.nestrel/ostley/whats-new.json: the release notes already fetched.

#include "json/record.h"

#include <string>
#include <vector>

namespace ostley::shell {

struct Notes {
    std::string version;
    std::vector<std::string> bullets;
};

struct Cache {
    // Ordered by when they were stored: store_latest appends the newest and trims from the front,
    // so at most five remain after a write.
    std::vector<Notes> notes; // one per version
};

}

template<> struct ostley::json::Describe<ostley::shell::Notes> {
    using N = ostley::shell::Notes;
    static constexpr std::string_view name = "Notes";
    static constexpr auto fields = std::tuple { field("version", &N::version), field("bullets", &N::bullets) };
};

template<> struct ostley::json::Describe<ostley::shell::Cache> {
    using C = ostley::shell::Cache;
    static constexpr std::string_view name = "Cache";
    static constexpr auto fields = std::tuple { field("notes", &C::notes) };
};

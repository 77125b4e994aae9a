#pragma once

// The authored-files record of one agent session, `~/.nestrel/ostley/authored/<session id>.json`:
// the files the session wrote. Distinct from the review-blocks record of the same name.

#include "base/result.h"
#include "json/record.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::sessions {

struct Record {
    std::vector<std::string> written;
};

// Replaces the record of `session_id` in `authored_folder` through a temporary file and a rename,
// keeping the paths in order without those that begin with "/", at most the first 500 of them. A
// session id other than 1 to 128 letters, digits, "-" or "_" writes nothing: "invalid session id".
Result<void> save_authored_record(
    std::filesystem::path const& authored_folder, std::string_view session_id, std::vector<std::string> const& paths);

}

template<> struct ostley::json::Describe<ostley::sessions::Record> {
    using R = ostley::sessions::Record;
    static constexpr std::string_view name = "Record";
    static constexpr bool deny_unknown = true;
    static constexpr auto fields = std::tuple { field("written", &R::written) };
};

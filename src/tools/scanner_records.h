#pragma once

// The outcome for each security scanner, installed or skipped, and the map of them kept in the user's
// `scanners.json`. Times count milliseconds since 1970.

#include "json/record.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ostley::tools {

namespace decision {

struct Installed {
    std::optional<std::string> version; // none when the installer reports no version
    std::uint64_t at { 0 };
};

struct Skipped {
    std::string reason; // "skipped by you" when the user chose to skip
    std::string enable; // the command that installs the scanner later
    std::uint64_t at { 0 };
};

}

// Tagged by `state`: "installed" or "skipped".
using Decision = std::variant<decision::Installed, decision::Skipped>;

// Scanner name to its decision, in ascending byte order of the name. The file holds its pretty form,
// the result of `scanner_decisions` its compact form; one decision alone is the compact result of an
// install or a skip.
using ScannerDecisions = std::map<std::string, Decision>;

// The scanners file's content as a map. Anything that does not read, a single bad entry included,
// gives an empty map; the next decision written then replaces the file. Of a repeated name the later
// member wins.
ScannerDecisions read_scanner_decisions_text(std::string_view text);

}

namespace ostley::json {

template<>
struct Describe<tools::decision::Installed> {
    using R = tools::decision::Installed;
    static constexpr std::string_view name = "Installed";
    static constexpr auto fields = std::tuple { field("version", &R::version), field("at", &R::at) };
};

template<>
struct Describe<tools::decision::Skipped> {
    using R = tools::decision::Skipped;
    static constexpr std::string_view name = "Skipped";
    static constexpr auto fields = std::tuple { field("reason", &R::reason), field("enable", &R::enable), field("at", &R::at) };
};

template<>
struct Describe<tools::Decision> {
    static constexpr std::string_view name = "Decision";
    static constexpr std::string_view tag = "state";
    static constexpr auto variants = std::tuple {
        variant<tools::decision::Installed>("installed", "Installed"),
        variant<tools::decision::Skipped>("skipped", "Skipped"),
    };
};

}

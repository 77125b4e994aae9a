#pragma once

// What the workspace hygiene commands answer the page: a cache reclaim, the archive refs, the archive
// written for one task copy, and the task copies found in the old location with the state of their
// move. Written compact, every key present, absent values as null.

#include "json/pair_codec.h"
#include "json/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostley::hygiene {

// A pair is written as a two-element array: `["target", 4096]`, `["node_modules", ["open"]]`.
struct ReclaimResult {
    bool busy { false }; // another clean-up held the lock, so nothing was done
    std::vector<std::string> pruned;
    std::vector<std::pair<std::string, std::uint64_t>> reclaimed; // cache name, bytes reclaimed
    std::vector<std::pair<std::string, std::vector<std::string>>> kept; // cache name, reasons kept
    std::uint64_t bytes { 0 };
};

struct ArchiveRef {
    std::string name;
    std::string commit;
    std::optional<std::uint64_t> bytes; // none when not measured
};

struct ArchiveRefList {
    std::vector<ArchiveRef> refs;
    std::uint64_t bytes { 0 };
    bool warn { false };
};

// The archive written for one task copy.
struct ArchiveResult {
    std::string path;
    std::string branch;
    std::string ref_name;
    std::string commit;
    bool reused { false }; // an archive ref that already existed was used
};

enum class MoveState : std::uint8_t { Movable, Moved, Dirty, Live, Conflict, Unregistered, Failed };

// One task copy found in the old location.
struct LegacyMoveItem {
    std::string path;
    std::optional<std::string> repo;
    std::string branch;
    std::optional<std::string> dest;
    MoveState state { MoveState::Movable };
    std::string detail;
    std::optional<std::string> moved_to; // none when it was not moved
};

}

namespace ostley::json {

template<>
struct Describe<hygiene::ReclaimResult> {
    using R = hygiene::ReclaimResult;
    static constexpr std::string_view name = "ReclaimResult";
    static constexpr auto fields = std::tuple {
        field("busy", &R::busy),
        field("pruned", &R::pruned),
        field("reclaimed", &R::reclaimed),
        field("kept", &R::kept),
        field("bytes", &R::bytes),
    };
};

template<>
struct Describe<hygiene::ArchiveRef> {
    using R = hygiene::ArchiveRef;
    static constexpr std::string_view name = "ArchiveRef";
    static constexpr auto fields = std::tuple { field("name", &R::name), field("commit", &R::commit), field("bytes", &R::bytes) };
};

template<>
struct Describe<hygiene::ArchiveRefList> {
    using R = hygiene::ArchiveRefList;
    static constexpr std::string_view name = "ArchiveRefList";
    static constexpr auto fields = std::tuple { field("refs", &R::refs), field("bytes", &R::bytes), field("warn", &R::warn) };
};

template<>
struct Describe<hygiene::ArchiveResult> {
    using R = hygiene::ArchiveResult;
    static constexpr std::string_view name = "ArchiveResult";
    static constexpr auto fields = std::tuple {
        field("path", &R::path),
        field("branch", &R::branch),
        field("ref_name", &R::ref_name),
        field("commit", &R::commit),
        field("reused", &R::reused),
    };
};

template<>
struct Describe<hygiene::MoveState> {
    using E = hygiene::MoveState;
    static constexpr std::string_view name = "MoveState";
    static constexpr auto words = std::array {
        word(E::Movable, "movable"),
        word(E::Moved, "moved"),
        word(E::Dirty, "dirty"),
        word(E::Live, "live"),
        word(E::Conflict, "conflict"),
        word(E::Unregistered, "unregistered"),
        word(E::Failed, "failed"),
    };
};

template<>
struct Describe<hygiene::LegacyMoveItem> {
    using R = hygiene::LegacyMoveItem;
    static constexpr std::string_view name = "LegacyMoveItem";
    static constexpr auto fields = std::tuple {
        field("path", &R::path),
        field("repo", &R::repo),
        field("branch", &R::branch),
        field("dest", &R::dest),
        field("state", &R::state),
        field("detail", &R::detail),
        field("moved_to", &R::moved_to),
    };
};

}

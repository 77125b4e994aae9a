#pragma once

// A machine-wide agent slot lease, one per slot-<n>.json in the slots folder, shared with every
// process on the machine that takes agent slots.

#include "json/record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ostley::tasks {

struct Holder {
    std::string kind; // "ostley" for this program
    std::string id; // the task id, at most 200 characters
};

struct Lease {
    std::uint8_t v { 1 }; // format version; any value reads
    std::uint64_t slot { 0 };
    std::uint32_t pid { 0 };
    std::optional<std::string> pid_start_time;
    std::string nonce; // 32 lower-case hexadecimal characters
    std::uint64_t generation { 1 };
    std::uint64_t heartbeat_at { 0 }; // milliseconds since 1970
    std::uint64_t acquired_at { 0 }; // milliseconds since 1970
    Holder holder;
};

}

template<> struct ostley::json::Describe<ostley::tasks::Holder> {
    using H = ostley::tasks::Holder;
    static constexpr std::string_view name = "Holder";
    static constexpr auto fields = std::tuple { field("kind", &H::kind), field("id", &H::id) };
};

template<> struct ostley::json::Describe<ostley::tasks::Lease> {
    using L = ostley::tasks::Lease;
    static constexpr std::string_view name = "Lease";
    static constexpr auto fields = std::tuple {
        field("v", &L::v),
        field("slot", &L::slot),
        field("pid", &L::pid),
        field("pid_start_time", &L::pid_start_time),
        field("nonce", &L::nonce),
        field("generation", &L::generation),
        field("heartbeat_at", &L::heartbeat_at),
        field("acquired_at", &L::acquired_at),
        field("holder", &L::holder),
    };
};

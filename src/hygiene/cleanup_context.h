#pragma once

// What a hygiene operation loads before it starts, without any lock: the user's home folder and
// hygiene settings, the registered project folders, the hygiene log, and the items the user picked.

#include "hygiene/hygiene_args_records.h"
#include "hygiene/hygiene_settings.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostley::hygiene {

struct CleanupContext {
    std::optional<std::uint64_t> free; // never measured
    std::filesystem::path home; // empty when it cannot be told
    HygieneSettings settings;
    std::vector<std::string> projects;
    std::optional<std::filesystem::path> log_path;
    std::optional<std::vector<Picked>> picked; // only for a run the user started
    std::function<bool()> cancelled; // the daily pass asks it between items: the program is quitting
};

// Never fails: whatever cannot be read falls back (no home: empty home, no log).
CleanupContext cleanup_context(std::optional<std::vector<Picked>> picked);

}

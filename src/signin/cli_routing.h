#pragma once

// Hands the stored key and gateway address to the maker's command-line tool: `nestrelctl repair`
// reads the key on its standard input, never from its command line, and its output comes back with
// the key masked.

#include "base/result.h"
#include "platform/process.h"

#include <string>
#include <string_view>

namespace ostley::signin {

// Every occurrence of the key replaced by the key prefix and "…".
std::string mask_key(std::string_view text, std::string_view key);

Result<std::string> run_nestrelctl_repair(platform::SpawnSpec spec, std::string_view gateway_url, std::string_view key);

Result<std::string> route_cli_body();

}

#pragma once

// The service paths the page may reach through the gateway pass-through commands, and nothing else.

#include <optional>
#include <string_view>

namespace ostley::signin {

bool gateway_path_allowed(std::string_view method, std::string_view path);
// The one method a routing-admin path (and a few others) allows; nothing for any other path.
std::optional<std::string_view> gateway_method_for_path(std::string_view path_part);
bool is_stage_outcome_path(std::string_view path_part);
bool is_prefixed_hex_id(std::string_view segment, std::string_view prefix);

}

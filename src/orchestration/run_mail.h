#pragma once

// The mailbox of a parallel run: the agent's "flow send" and "flow inbox" sub-commands, run in the
// project folder. The program keeps no mailbox of its own; it checks what the page sends and relays
// the agent's answer.

#include "base/result.h"
#include "orchestration/mail_records.h"
#include "json/value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::orchestration {

inline constexpr std::size_t mail_text_limit = 2000;

// "m-", 1 to 16 decimal digits, "-", 8 lower-case hexadecimal digits.
bool is_message_id(std::string_view text);

Result<std::vector<std::string>> inbox_args(std::string const& script, std::string const& run_id);
Result<std::vector<std::string>> send_args(std::string const& script, Mail const& mail);

// The last line that is not blank, less any leading "✗ "; the default when there is none.
std::string last_output_line(std::string_view output, std::string_view fallback);

Result<std::string> par_mail_send(
    std::optional<std::string> const& resource_folder, std::string const& cwd, Mail const& mail);
Result<json::Value> par_mail_inbox(
    std::optional<std::string> const& resource_folder, std::string const& cwd, std::string const& run_id);

}

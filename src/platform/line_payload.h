#pragma once

// An event that carries one line of an agent's output, as a task's `task-output` does, is handed to
// the shell in two parts: its payload written with an empty "line" member, and the line's text. A
// shell whose page reads JSON can then pass a line that is a JSON object to the page as a value of
// its own, instead of as a string inside the payload that the page would have to read a second time
// (whether a line may travel so: `sessions::AgentLine::is_object_line`).

#include <string>
#include <string_view>

namespace ostley::platform {

// The payload with `line` written into its empty "line" member: the text that writing the whole
// payload at once gives. `payload_json` is compact JSON from this program's writer in which no key
// before "line" ends in a quote: the writer escapes every quote inside a string, so `"line":""` then
// stands only where that member does.
std::string with_line(std::string_view payload_json, std::string_view line);

}

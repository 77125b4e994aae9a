/*
 * Splices a line's text into the first empty "line" member, or returns the payload unchanged when
 * there is none.
 */
#include "platform/line_payload.h"

#include "json/writer.h"

namespace ostley::platform {

std::string with_line(std::string_view payload_json, std::string_view line)
{
    constexpr std::string_view blank = R"("line":"")";
    auto at = payload_json.find(blank);
    if (at == std::string_view::npos)
        return std::string(payload_json);
    std::string out;
    out.reserve(payload_json.size() + line.size() + 16);
    // Drops the two empty quotes, keeping `"line":`, because the escaped text brings its own.
    out.append(payload_json.substr(0, at + blank.size() - 2));
    json::append_escaped(out, line);
    out.append(payload_json.substr(at + blank.size()));
    return out;
}

}

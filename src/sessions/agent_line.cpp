/*
 * Parses one log line into an AgentLine, in up to three steps: strict JSON, a lenient second try,
 * then the typed event. A step that fails leaves its member empty, and the raw text is always
 * kept.
 */
#include "sessions/agent_line.h"

#include "json/reader.h"
#include "sessions/line_compact.h"

#include <algorithm>
#include <array>

namespace ostley::sessions {

namespace {

    // Built at compile time from the variant table, so the two cannot drift apart.
    constexpr auto known_types()
    {
        return std::apply([](auto const&... v) { return std::array<std::string_view, sizeof...(v)> { v.word... }; },
            json::Describe<AgentEvent>::variants);
    }

}

// The view points into `value` and is good only while that stays unchanged.
std::string_view AgentLine::type() const
{
    if (!value || !value->is_object())
        return {};
    auto const* type = value->find("type");
    return type && type->is_string() ? std::string_view(type->as_string()) : std::string_view();
}

AgentLine read_agent_line(std::string_view text)
{
    AgentLine line;
    line.text = text;
    if (auto strict = json::parse_value(text)) {
        line.value = std::move(*strict);
        // Set only together with `value`, which is why is_object_line may dereference it after
        // testing this flag.
        line.as_written = true;
    } else if (text.find("\\u") != std::string_view::npos) {
        line.value = parse_json_line_lenient(text);
    }
    // Only a listed type is read as a record, so that the usual unknown type costs no error text.
    static constexpr auto types = known_types();
    if (auto type = line.type(); !type.empty() && std::ranges::find(types, type) != types.end()) {
        json::ReadContext context { .positions = false };
        // If the record cannot be read, `event` stays empty while `value` remains usable.
        if (auto event = json::Codec<AgentEvent>::read(*line.value, context))
            line.event = std::move(*event);
    }
    return line;
}

std::optional<std::string_view> text_of(json::Value const& member)
{
    if (!member.is_string())
        return std::nullopt;
    return std::string_view(member.as_string());
}

bool is_true(json::Value const& member)
{
    return member.is_bool() && member.as_bool();
}

bool is_false(json::Value const& member)
{
    return member.is_bool() && !member.as_bool();
}

}

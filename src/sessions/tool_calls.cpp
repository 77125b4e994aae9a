/*
 * Pairs tool-use blocks with the tool-result blocks that answer them, by walking the content
 * arrays of the messages and comparing string ids. A confirmed write takes two passes:
 * successful_call_ids gathers the ids of results without an error flag, then
 * confirmed_write_record checks a block against that set before write_record_of builds the record.
 * For bash calls the path runs from bash_calls through bash_call_of to command_outcome, which
 * searches the messages for the answer itself.
 */
#include "sessions/tool_calls.h"

#include "sessions/provenance.h"

namespace ostley::sessions {

namespace {

bool member_is(json::Value const& object, std::string_view key, std::string_view text)
{
    auto const* member = object.find(key);
    return member && member->is_string() && member->as_string() == text;
}

// Only the boolean true counts as set; a missing flag, the string "true" or the number 1 all read
// as false.
bool flag_set(json::Value const& block, std::string_view key)
{
    auto const* member = block.find(key);
    return member && member->is_bool() && member->as_bool();
}

}

json::Array const* message_blocks(json::Value const& message)
{
    auto const* content = message.find("content");
    return content && content->is_array() ? &content->as_array() : nullptr;
}

CallIds successful_call_ids(json::Array const& messages)
{
    // The set stores views, so `messages` must outlive it and stay unchanged while it is in use.
    CallIds succeeded;
    for (auto const& message : messages) {
        auto const* blocks = message_blocks(message);
        if (!blocks)
            continue;
        for (auto const& block : *blocks) {
            // A failing result is skipped rather than remembered, so an id with one failing and
            // one successful result still ends up in the set.
            if (!member_is(block, "type", "tool_result") || flag_set(block, "isError") || flag_set(block, "is_error"))
                continue;
            auto const* id = block.find("toolUseId");
            // The snake_case key is read only when the camelCase one is missing or not a string.
            if (!id || !id->is_string())
                id = block.find("tool_use_id");
            if (id && id->is_string())
                succeeded.insert(id->as_string());
        }
    }
    return succeeded;
}

std::optional<WriteRecord> write_record_of(json::Value const& block, std::string_view root)
{
    auto const* name = block.find("name");
    std::string tool = name && name->is_string() ? name->as_string() : std::string();
    auto const* input = block.find("input");
    // A block without `input` is looked up with a null value, so tool_input_paths alone decides
    // whether there is a path.
    auto path = tool_input_paths(tool, input ? *input : json::Value());
    if (!path)
        return std::nullopt;
    return WriteRecord { std::move(tool), normalize_touched_path(root, *path) };
}

std::optional<WriteRecord> confirmed_write_record(
    json::Value const& block, std::string_view block_type, CallIds const& confirmed, std::string_view root)
{
    if (!member_is(block, "type", block_type))
        return std::nullopt;
    auto const* id = block.find("id");
    if (!id || !id->is_string() || !confirmed.contains(id->as_string()))
        return std::nullopt;
    return write_record_of(block, root);
}

bool is_result_for(json::Value const& block, std::string_view call_id)
{
    return member_is(block, "type", "tool_result") && (member_is(block, "toolUseId", call_id) || member_is(block, "tool_use_id", call_id));
}

std::optional<CommandOutcome> command_outcome(json::Value const& block, json::Array const& messages)
{
    auto const* id = block.find("id");
    if (!id || !id->is_string())
        return std::nullopt;
    json::Value const* answer = nullptr;
    for (auto const& message : messages) {
        if (auto const* blocks = message_blocks(message)) {
            for (auto const& candidate : *blocks) {
                if (is_result_for(candidate, id->as_string())) {
                    answer = &candidate;
                    // This leaves only the block loop; the check after it ends the message loop,
                    // so the earliest answer wins.
                    break;
                }
            }
        }
        if (answer)
            break;
    }
    if (!answer)
        return std::nullopt;
    // The command is read from the call and the error flag from its answer, so both blocks are
    // needed for an outcome.
    auto const* input = block.find("input");
    auto const* command = input ? input->find("command") : nullptr;
    if (!command || !command->is_string())
        return std::nullopt;
    return CommandOutcome { command->as_string(), flag_set(*answer, "isError") || flag_set(*answer, "is_error") };
}

std::optional<CommandOutcome> bash_call_of(json::Value const& block, json::Array const& messages)
{
    if (!member_is(block, "type", "tool_use") || !member_is(block, "name", "bash"))
        return std::nullopt;
    return command_outcome(block, messages);
}

std::vector<CommandOutcome> bash_calls(json::Array const& messages)
{
    std::vector<CommandOutcome> outcomes;
    for (auto const& message : messages) {
        if (auto const* blocks = message_blocks(message)) {
            for (auto const& block : *blocks) {
                // All messages are passed on, not just the current one, because the answer may
                // stand in another message than the call.
                if (auto outcome = bash_call_of(block, messages))
                    outcomes.push_back(std::move(*outcome));
            }
        }
    }
    return outcomes;
}

}

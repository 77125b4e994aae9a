/*
 * Builds and checks the command lines that send a message to a run or read its inbox, runs them
 * through the agent script, and turns the outcome into one line of text or a JSON value. Both
 * calls take the same path: find the script, build the arguments, start the agent in the project
 * folder, then judge its exit code. A bad argument is refused before any process is started. On a
 * non-zero exit the agent's own error output supplies the message.
 */
#include "orchestration/run_mail.h"

#include "orchestration/agent_cli.h"
#include "orchestration/run_ids.h"
#include "tools/text.h"
#include "worktrees/git_text.h"
#include "json/reader.h"

#include <fmt/format.h>

namespace ostley::orchestration {

namespace {

    constexpr std::string_view ballot_mark = "\xE2\x9C\x97 "; // U+2717 and a space
    constexpr std::string_view envelope_mark = "\xE2\x9C\x89 "; // U+2709 and a space

    // A line feed passes, a tab or carriage return does not. The second range is DEL and the C1
    // controls, which is why the test needs code points: U+0085 arrives as the two bytes C2 85.
    bool is_control(char32_t c)
    {
        return (c < 0x20 && c != '\n') || (c >= 0x7F && c <= 0x9F);
    }

    // The scalar values of text that came through the JSON reader, so is valid UTF-8.
    std::vector<char32_t> scalars(std::string_view text)
    {
        std::vector<char32_t> out;
        for (std::size_t i = 0; i < text.size();) {
            auto lead = static_cast<unsigned char>(text[i]);
            std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            // The shifted mask keeps the payload bits of the lead byte. For E2 9C 97 the length is
            // 3, the mask is 0x0F and leaves 2; the two following bytes then add six bits each,
            // giving 0x2717.
            char32_t c = length == 1 ? lead : lead & (0x7F >> length);
            for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
                c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            out.push_back(c);
            i += length;
        }
        return out;
    }

}

bool is_message_id(std::string_view text)
{
    if (!text.starts_with("m-"))
        return false;
    text.remove_prefix(2);
    auto dash = text.find('-');
    // Zero means there are no digits at all, as in "m--0a1b2c3d". A further dash later in the text
    // fails as well, because it is no hexadecimal digit.
    if (dash == std::string_view::npos || dash == 0 || dash > 16)
        return false;
    for (char c : text.substr(0, dash)) {
        if (c < '0' || c > '9')
            return false;
    }
    auto hex = text.substr(dash + 1);
    if (hex.size() != 8)
        return false;
    for (char c : hex) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

Result<std::vector<std::string>> inbox_args(std::string const& script, std::string const& run_id)
{
    if (!is_agent_run_id(run_id))
        return fail(fmt::format("not a run id: {}", run_id));
    return std::vector<std::string> { script, "flow", "inbox", run_id, "--json" };
}

Result<std::vector<std::string>> send_args(std::string const& script, Mail const& mail)
{
    if (!is_agent_run_id(mail.run_id))
        return fail(fmt::format("not a run id: {}", mail.run_id));
    // "all" is the one recipient that is not an id; a lane id must have the same form as a run id.
    if (mail.to != "all" && !is_agent_run_id(mail.to))
        return fail(fmt::format("not a lane id: {}", mail.to));
    if (mail.kind != "stop" && mail.kind != "steer" && mail.kind != "answer" && mail.kind != "context")
        return fail(fmt::format("not a message type: {}", mail.kind));
    // The limit counts code points of the untrimmed text: 2000 three-byte characters pass although
    // they take 6000 bytes, while white space at the ends counts too.
    auto characters = scalars(mail.text);
    if (characters.size() > mail_text_limit)
        return fail(fmt::format("a message is at most {} characters", mail_text_limit));
    for (char32_t c : characters) {
        if (is_control(c))
            return fail("a message cannot contain control characters");
    }
    auto trimmed = worktrees::trim_white_space(mail.text);
    // Only a stop may go without text; its command line then ends with the bare "--".
    if (mail.kind != "stop" && trimmed.empty())
        return fail(fmt::format("a {} message needs text", mail.kind));
    if (mail.kind != "answer" && mail.reply_to)
        return fail("only an answer has a reply-to");
    // This check has to come before the arguments are built, because the answer branch below
    // dereferences reply_to without asking again.
    if (mail.kind == "answer" && (!mail.reply_to || !is_message_id(*mail.reply_to)))
        return fail("an answer needs the id of the question it answers");

    std::vector<std::string> args { script, "flow", "send", mail.run_id, mail.to, "--type", mail.kind };
    if (mail.kind == "answer") {
        args.emplace_back("--reply-to");
        args.push_back(*mail.reply_to);
    }
    // "--" ends the options: the text cannot be read as one, whatever it begins with.
    args.emplace_back("--");
    if (!trimmed.empty())
        args.emplace_back(trimmed);
    return args;
}

std::string last_output_line(std::string_view output, std::string_view fallback)
{
    auto lines = tools::split_lines(output);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (worktrees::trim_white_space(*line).empty())
            continue;
        return std::string(worktrees::strip_repeated_prefix(*line, ballot_mark));
    }
    return std::string(fallback);
}

Result<std::string> par_mail_send(
    std::optional<std::string> const& resource_folder, std::string const& cwd, Mail const& mail)
{
    auto script = TRY(agent_script(resource_folder));
    auto args = TRY(send_args(script, mail));
    auto output = TRY(start_spec_agent(cwd, std::move(args), "mail delivery"));
    if (output.exit_code != 0)
        return fail(last_output_line(tools::decode_utf8_lossy(output.err), "the message was not sent"));
    auto said = last_output_line(tools::decode_utf8_lossy(output.out), "sent");
    // The cross was already taken off by last_output_line; here the envelope goes too, so "✉ sent
    // to all" is returned as "sent to all".
    return std::string(worktrees::strip_repeated_prefix(said, envelope_mark));
}

Result<json::Value> par_mail_inbox(
    std::optional<std::string> const& resource_folder, std::string const& cwd, std::string const& run_id)
{
    auto script = TRY(agent_script(resource_folder));
    auto args = TRY(inbox_args(script, run_id));
    auto output = TRY(start_spec_agent(cwd, std::move(args), "inbox read"));
    if (output.exit_code != 0)
        return fail(last_output_line(tools::decode_utf8_lossy(output.err), "could not read the inbox"));
    auto inbox = json::parse(tools::decode_utf8_lossy(output.out));
    if (!inbox)
        return fail(fmt::format("bad inbox: {}", inbox.error().message));
    return std::move(*inbox);
}

}

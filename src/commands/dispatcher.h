#pragma once

// The command layer. Every command the page can call is declared once, in its owning subsystem's
// commands.cpp, as a name, a mode and a body with its inputs:
//
//     table.add(command("set_default_repos_dir", Mode::Sync, &set_default_repos_dir, arg<std::string>("dir")));
//
// The wrapper that reads the inputs in order (stopping at the first that cannot be had), runs the body
// and answers the page is generated from that declaration.

#include "base/result.h"
#include "json/record.h"
#include "platform/shell_policy.h"
#include "platform/webview_shell.h"

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace ostley::commands {

enum class Mode : std::uint8_t { Sync, Async };

// What a wrapper has to read its inputs from.
struct CallContext {
    platform::WebviewShell& shell;
    std::string_view command;
    std::string_view window_label;
    json::Value const& args; // the argument object, a generic value (a repeated key keeps its last value)
    bool bytes_payload { false };
    std::string_view args_text {}; // the text `args` was read from
};

// The answer: compact JSON text, or the error text.
using Reply = std::expected<std::string, std::string>;

std::string argument_error(std::string_view key, std::string_view command, std::string_view detail);

// An argument read from the JSON object by its key, in the kind T (any type the records engine reads).
// A missing key is an error unless T is optional.
template<typename T>
struct Arg {
    std::string_view key;
    using Type = T;

    Result<T> read(CallContext const& ctx) const
    {
        if (ctx.bytes_payload)
            return fail(argument_error(key, ctx.command,
                fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", ctx.command, key)));
        auto const* value = ctx.args.find(key);
        if (!value) {
            if constexpr (json::detail::IsOptional<T>::value)
                return T {};
            return fail(argument_error(key, ctx.command, fmt::format("command {} missing required key {}", ctx.command, key)));
        }
        auto r = json::from_value<T>(*value);
        if (!r)
            return fail(argument_error(key, ctx.command, r.error().message));
        return std::move(*r);
    }
};

template<typename T>
constexpr Arg<T> arg(std::string_view key)
{
    return { key };
}

// An argument as the JSON text the page sent, "null" when absent: for a value handed on whole, whose
// members must keep the order the page gave them.
struct RawArg {
    std::string_view key;
    using Type = std::string;

    Result<std::string> read(CallContext const& ctx) const
    {
        if (ctx.bytes_payload)
            return fail(argument_error(key, ctx.command,
                fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", ctx.command, key)));
        auto const* value = ctx.args.find(key);
        if (!value)
            return std::string("null");
        if (value->start() != json::NoPos && value->end() <= ctx.args_text.size())
            return std::string(ctx.args_text.substr(value->start(), value->end() - value->start()));
        return json::write_compact(*value);
    }
};

constexpr RawArg raw_arg(std::string_view key)
{
    return { key };
}

// The application handle: the shell the call came through.
struct AppInput {
    using Type = std::reference_wrapper<platform::WebviewShell>;
    Result<Type> read(CallContext const& ctx) const { return std::ref(ctx.shell); }
};
constexpr AppInput app() { return {}; }

// The label of the window whose page made the call.
struct WindowLabel {
    std::string label;
};
struct WindowInput {
    using Type = WindowLabel;
    Result<Type> read(CallContext const& ctx) const { return WindowLabel { std::string(ctx.window_label) }; }
};
constexpr WindowInput window() { return {}; }

// The calling window, for the shell's own operations, which only the `main` and `task-*` windows may
// use; any other window is refused before an argument is read.
struct GrantedWindowInput {
    using Type = WindowLabel;
    Result<Type> read(CallContext const& ctx) const
    {
        if (!platform::window_has_grants(ctx.window_label))
            return fail(fmt::format("The window {} may not use {}.", ctx.window_label, ctx.command));
        return WindowLabel { std::string(ctx.window_label) };
    }
};
constexpr GrantedWindowInput granted_window() { return {}; }

// A managed state object, taken from the shell by its type.
template<typename S>
struct StateInput {
    std::string_view key;
    using Type = std::shared_ptr<S>;
    Result<Type> read(CallContext const& ctx) const
    {
        auto object = ctx.shell.state().template get<S>();
        if (!object)
            return fail(fmt::format("state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
                key, ctx.command));
        return object;
    }
};
template<typename S>
constexpr StateInput<S> state(std::string_view key)
{
    return { key };
}

struct CommandEntry {
    std::string name;
    Mode mode { Mode::Async };
    std::function<Reply(CallContext const&)> run;
};

namespace detail {

template<typename R>
Reply answer(R&& value)
{
    using V = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<V, json::Value>)
        return json::write_compact(value);
    else
        return json::to_compact(value);
}

template<typename Body, typename Tuple>
Reply call_body(Body const& body, Tuple& values)
{
    using R = decltype(std::apply(body, std::move(values)));
    if constexpr (std::is_void_v<R>) {
        std::apply(body, std::move(values));
        return std::string("null");
    } else {
        auto result = std::apply(body, std::move(values));
        if constexpr (requires { result.has_value(); result.error().message; }) {
            if (!result)
                return std::unexpected(std::move(result.error().message));
            if constexpr (std::is_void_v<typename decltype(result)::value_type>)
                return std::string("null");
            else
                return answer(std::move(*result));
        } else {
            return answer(std::move(result));
        }
    }
}

template<typename Body, typename Tuple>
Reply read_inputs(CallContext const&, Body const& body, Tuple& done)
{
    return call_body(body, done);
}

template<typename Body, typename Tuple, typename Input, typename... Rest>
Reply read_inputs(CallContext const& ctx, Body const& body, Tuple& done, Input const& input, Rest const&... rest)
{
    auto value = input.read(ctx);
    if (!value)
        return std::unexpected(std::move(value.error().message));
    auto next = std::tuple_cat(std::move(done), std::tuple<typename Input::Type>(std::move(*value)));
    return read_inputs(ctx, body, next, rest...);
}

}

template<typename Body, typename... Inputs>
CommandEntry command(std::string_view name, Mode mode, Body body, Inputs... inputs)
{
    return CommandEntry {
        std::string(name),
        mode,
        [body = std::move(body), inputs...](CallContext const& ctx) -> Reply {
            std::tuple<> none;
            return detail::read_inputs(ctx, body, none, inputs...);
        },
    };
}

class CommandTable {
public:
    // Two entries of one name are a fault of the build: the second ends the program with a message,
    // so that neither body can silently stand in for the other.
    void add(CommandEntry entry);
    CommandEntry const* find(std::string_view name) const;
    std::vector<CommandEntry> const& entries() const { return m_entries; }

private:
    std::vector<CommandEntry> m_entries; // sorted by name
};

// The calls dispatched and not yet answered, and the other work on threads of its own that holds
// the shell (a task's waiter). Each runs with the shell and its state, so the program lets them end
// before it takes the shell down; work that comes once that has begun is refused, and work that
// would go on for long looks at `closing` and leaves.
class WorkUnderWay : public std::enable_shared_from_this<WorkUnderWay> {
public:
    // The work counts from here until the last copy of the lease goes; null once the program has
    // begun to close. The lease is shared so that it can ride in a copyable job.
    using Lease = std::shared_ptr<void const>;
    Lease enter();
    // Refuses all later work and waits up to `limit` for what is under way; whether it all ended.
    bool close_and_wait(std::chrono::milliseconds limit);
    bool closing() const;

private:
    void leave();

    mutable std::mutex m_mutex;
    std::condition_variable m_ended;
    std::size_t m_count { 0 };
    bool m_closed { false };
};

inline constexpr std::string_view closing_text = "Vemra Ostley is closing.";

// Runs one call through the command table under the shell's management (start-up puts the program's
// there): a synchronous command on the serial command thread, in call order; an asynchronous one on
// the blocking pool. Settles `call.reply` exactly once; an unknown name gets "Command {} not found".
// With WorkUnderWay managed, each call counts from here to its answer.
void dispatch(platform::WebviewShell& shell, platform::CommandCall call);

// Runs a call's wrapper on the calling thread and answers its reply (tests and the invoke driver).
Reply run_now(platform::WebviewShell& shell, std::string_view name, std::string_view args_json, std::string_view window_label = "main");

}

/*
 * Finds a named command in a sorted table, runs its wrapper on the JSON arguments and settles the
 * call with the result. A dispatched call first takes a lease that counts it as under way, then
 * travels as a job to the serial thread or the blocking pool, where its arguments are parsed and
 * its answer sent. Entering and closing share one mutex, so shutdown can refuse new calls and wait
 * for those already counted.
 */
#include "commands/dispatcher.h"

#include "commands/command_threads.h"

#include "base/excerpt.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace ostley::commands {

std::string argument_error(std::string_view key, std::string_view command, std::string_view detail)
{
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

void CommandTable::add(CommandEntry entry)
{
    // The lower bound is both the only place a duplicate could be and the insertion point that
    // keeps the binary search in `find` valid.
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), entry.name, [](CommandEntry const& e, std::string const& n) { return e.name < n; });
    if (it != m_entries.end() && it->name == entry.name) {
        fmt::print(stderr, "[commands] the command {} is declared twice\n", entry.name);
        std::abort();
    }
    m_entries.insert(it, std::move(entry));
}

// The pointer leads into the vector, so a later `add` may leave it dangling: register everything
// before looking up.
CommandEntry const* CommandTable::find(std::string_view name) const
{
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), name, [](CommandEntry const& e, std::string_view n) { return e.name < n; });
    if (it != m_entries.end() && it->name == name)
        return &*it;
    return nullptr;
}

namespace {

constexpr std::size_t longest_error_characters = 2000;

std::string not_found_text(std::string_view name)
{
    return fmt::format("Command {} not found", excerpt_for_error(name));
}

Reply run_entry(platform::WebviewShell& shell, CommandEntry const& entry, std::string_view args_json, std::string_view window_label)
{
    json::Value args = json::Value::object();
    bool bytes_payload = false;
    // Empty text counts as an object without keys, so optional arguments read as absent. Text such
    // as `[1]` sets the flag instead, yet inputs that read no argument still work.
    if (!args_json.empty()) {
        auto parsed = json::parse(args_json);
        if (parsed && parsed->is_object())
            args = std::move(*parsed);
        else
            bytes_payload = true; // not an argument object: no argument reader can serve it
    }
    CallContext ctx { shell, entry.name, window_label, args, bytes_payload, args_json };
    auto reply = entry.run(ctx);
    // A body may quote what it was given in its error; an argument of megabytes must not come back
    // whole.
    if (!reply)
        reply.error() = excerpt_for_error(reply.error(), longest_error_characters);
    return reply;
}

void settle(platform::CommandCall& call, Reply reply)
{
    if (reply)
        call.reply(true, std::move(*reply));
    else
        call.reply(false, std::move(reply.error()));
}

}

// Takes no lease and catches nothing: an exception from the body reaches the caller.
Reply run_now(platform::WebviewShell& shell, std::string_view name, std::string_view args_json, std::string_view window_label)
{
    auto table = shell.state().get<CommandTable>();
    auto const* entry = table ? table->find(name) : nullptr;
    if (!entry)
        return std::unexpected(not_found_text(name));
    return run_entry(shell, *entry, args_json, window_label);
}

WorkUnderWay::Lease WorkUnderWay::enter()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return nullptr;
        ++m_count;
    }
    // The deleter owns a reference to this object, so the counter outlives the last lease even if
    // the state drops it first.
    auto self = shared_from_this();
    return Lease(self.get(), [self](void const*) { self->leave(); });
}

void WorkUnderWay::leave()
{
    std::lock_guard lock(m_mutex);
    if (--m_count == 0)
        m_ended.notify_all();
}

bool WorkUnderWay::close_and_wait(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    // Set under the lock that `enter` checks, so each piece of work is either counted before the
    // wait or refused. On a timeout the result is false and the flag stays set.
    m_closed = true;
    return m_ended.wait_for(lock, limit, [&] { return m_count == 0; });
}

bool WorkUnderWay::closing() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

void dispatch(platform::WebviewShell& shell, platform::CommandCall call)
{
    auto table = shell.state().get<CommandTable>();
    auto const* entry = table ? table->find(call.name) : nullptr;
    if (!entry) {
        call.reply(false, not_found_text(call.name));
        return;
    }
    // Held until the job is done with the shell: after its answer, or when a job never run is dropped.
    WorkUnderWay::Lease lease;
    if (auto work = shell.state().get<WorkUnderWay>(); work && !(lease = work->enter())) {
        call.reply(false, std::string(closing_text));
        return;
    }
    // The job keeps `table` because `entry` points into it.
    auto job = [&shell, table, entry, lease = std::move(lease), call = std::move(call)]() mutable {
        try {
            settle(call, run_entry(shell, *entry, call.args_json, call.window_label));
        } catch (std::exception const& e) {
            // A body that throws must still settle the page's call, and must not end the process.
            call.reply(false, fmt::format("task {} panicked: {}", entry->name, e.what()));
        }
    };
    auto threads = command_threads(shell.state());
    if (entry->mode == Mode::Sync)
        threads->run_serial(std::move(job));
    else
        threads->run_blocking(std::move(job));
}

}

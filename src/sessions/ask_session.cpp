#include "sessions/ask_session.h"

#include "base/clock.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/pipe_io.h"
#include "platform/system_error.h"
#include "sessions/agent_input.h"
#include "sessions/agent_message_records.h"
#include "sessions/line_reader.h"
#include "tools/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <unordered_map>

namespace ostley::ask_session {

namespace {

constexpr std::size_t ReadChunk = 8192;
constexpr std::string_view EndedText = "this ask session has ended — start a new one";

// One running session: its agent, and its stdin, written by one caller at a time.
struct Session {
    platform::ProcessId process;
    std::mutex writing;
    platform::Fd input;
};

std::string message_line(std::string_view text)
{
    return json::to_compact(sessions::AgentMessage { sessions::agent_message::Message { .text = std::string(text) } });
}

std::string exit_line() { return json::to_compact(sessions::AgentMessage { sessions::agent_message::Exit {} }); }

std::uint64_t wall_clock_ns()
{
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return ns < 0 ? 0 : std::uint64_t(ns);
}

}

struct AskProcs::Table {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<Session>> sessions;
    std::uint64_t last_ns { 0 };

    // The window system, while the application holds the table: a reader emits under the shared
    // lock, and the table's owner takes it away under the exclusive one before it goes.
    std::shared_mutex app_guard;
    platform::WebviewShell* app { nullptr };

    // "ask-" and the wall clock in nanoseconds, made to rise by at least one between two starts so
    // that two sessions never share an id.
    std::string new_id()
    {
        last_ns = std::max(wall_clock_ns(), last_ns + 1);
        return fmt::format("ask-{}", last_ns);
    }

    void emit(std::string payload)
    {
        std::shared_lock lock(app_guard);
        if (app)
            app->emit("ask-event", std::move(payload));
    }

    std::shared_ptr<Session> find(std::string_view id)
    {
        std::lock_guard lock(mutex);
        auto it = sessions.find(std::string(id));
        return it == sessions.end() ? nullptr : it->second;
    }

    std::shared_ptr<Session> remove(std::string const& id)
    {
        std::lock_guard lock(mutex);
        auto it = sessions.find(id);
        if (it == sessions.end())
            return nullptr;
        auto session = std::move(it->second);
        sessions.erase(it);
        return session;
    }
};

namespace {

// The reader of one session: every output line becomes an event as soon as it is complete. Bytes
// that are not UTF-8 are replaced, and reading goes on, so that the session still ends when its
// agent does.
void read_output(std::shared_ptr<AskProcs::Table> table, std::string id, platform::Fd output)
{
    sessions::LineReader lines(output, UINT64_MAX, SIZE_MAX, ReadChunk);
    while (lines.next() != sessions::LineReader::Read::End) {
        std::string_view line = lines.line();
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        table->emit(ask_event_payload(id, tools::decode_utf8_lossy(line)));
    }
    output.reset();
    // Dropped here, the entry closes the agent's stdin.
    (void)table->remove(id);
    table->emit(json::write_compact(json::Value(json::Object { { "id", id }, { "event", json::Value(json::Object { { "type", "exit" } }) } })));
}

}

std::string ask_event_payload(std::string_view id, std::string_view line)
{
    auto parsed = json::parse_value(line);
    json::Value event = parsed ? std::move(*parsed) : json::Value(json::Object { { "type", "raw" }, { "text", std::string(line) } });
    return json::write_compact(json::Value(json::Object { { "id", std::string(id) }, { "event", std::move(event) } }));
}

AskProcs::AskProcs(std::chrono::milliseconds write_limit)
    : m_table(std::make_shared<Table>())
    , m_write_limit(write_limit)
{
}

AskProcs::~AskProcs()
{
    {
        std::unique_lock lock(m_table->app_guard);
        m_table->app = nullptr;
    }
    std::lock_guard lock(m_table->mutex);
    m_table->sessions.clear();
}

Result<std::string> AskProcs::add(platform::WebviewShell& app, platform::Child child)
{
    auto session = std::make_shared<Session>();
    session->process = child.id();
    session->input = child.take_stdin();
    auto output = child.take_stdout();
    if (!session->input)
        return fail("no stdin");
    if (!output)
        return fail("no stdout");
    TRY(platform::set_nonblocking(session->input));
    {
        std::unique_lock lock(m_table->app_guard);
        m_table->app = &app;
    }
    std::string id;
    {
        std::lock_guard lock(m_table->mutex);
        id = m_table->new_id();
        m_table->sessions[id] = session;
    }
    // The waiter reaps the agent whenever it ends; its exit status means nothing here.
    std::thread([child = std::move(child)]() mutable { (void)child.wait(); }).detach();
    std::thread(read_output, m_table, id, std::move(output)).detach();
    return id;
}

Result<void> AskProcs::send(std::string_view id, std::string_view text)
{
    auto session = m_table->find(id);
    if (!session)
        return fail(std::string(EndedText));
    // Only this session's writers wait for one another; the table stays free for the others, for
    // a stop and for the reader's removal.
    // The stdin is non-blocking: an agent that stopped reading cannot hold the command thread (and
    // with it every window) for longer than the limit.
    std::lock_guard lock(session->writing);
    return sessions::write_agent_input(session->input, message_line(text), m_write_limit);
}

Result<void> AskProcs::stop(std::string_view id)
{
    auto session = m_table->remove(std::string(id));
    if (!session)
        return {};
    // A send stuck on a full pipe keeps the stdin to itself: the kill ends it without the exit line.
    if (std::unique_lock lock(session->writing, std::try_to_lock); lock.owns_lock())
        (void)sessions::write_agent_input(session->input, exit_line(), std::chrono::milliseconds(0));
    platform::kill_process_tree(session->process);
    return {};
}

}

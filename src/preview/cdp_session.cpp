/*
 * Runs DevTools commands over one pipe shared by several threads, and starts and ends the browser
 * behind it. A command takes a fresh id, registers it as awaited, sends under the send lock and
 * then waits in await_reply, where one thread at a time reads for all of them. Replies are sorted
 * by id through m_awaited and m_replies, and events go to the watcher of their session id.
 * open_session proves the connection with a first query before handing the session out, and
 * end_session does its work once, whether called directly or by the destructor.
 */
#include "preview/cdp_session.h"

#include "json/reader.h"
#include "json/writer.h"

#include <fmt/format.h>

namespace ostley::preview {

CdpSession::CdpSession(LaunchedBrowser launched)
    : m_browser(std::move(launched.browser))
    , m_connection(std::move(launched.connection))
{
    // The callback holds a pointer to this session, which stays valid because the session cannot
    // be copied or moved and owns the connection that calls it.
    m_connection.closed_reason = [this] { return closed_pipe_reason(m_browser.child); };
}

CdpSession::~CdpSession()
{
    end_session(*this);
}

bool CdpSession::browser_gone() const
{
    auto exited = m_browser.child.peek_exit();
    // A failed peek counts as gone too, so callers do not wait for a browser whose state is
    // unknown.
    return !exited || exited->has_value();
}

void CdpSession::watch_events(std::string target, EventWatcher watcher)
{
    std::lock_guard lock(m_watch_mutex);
    m_watchers[std::move(target)] = std::move(watcher);
}

void CdpSession::stop_watching(std::string_view target)
{
    std::lock_guard lock(m_watch_mutex);
    if (auto found = m_watchers.find(target); found != m_watchers.end())
        m_watchers.erase(found);
}

void CdpSession::dispatch_event(json::Value const& event)
{
    auto const* target = event.find("sessionId");
    std::string_view key = target && target->is_string() ? std::string_view(target->as_string()) : std::string_view();
    // The lock is held while the watcher runs, which is what lets stop_watching promise that no
    // call follows it. A watcher must therefore not call watch_events or stop_watching itself,
    // since the mutex is not recursive.
    std::lock_guard lock(m_watch_mutex);
    if (auto found = m_watchers.find(key); found != m_watchers.end())
        found->second(event);
}

Result<json::Value> CdpSession::command(std::string_view method, json::Value const& params, std::optional<std::string_view> target)
{
    std::uint64_t id = ++m_last_request_id;
    {
        // Registered before it is sent: another caller's read may meet the reply first.
        std::lock_guard lock(m_reply_mutex);
        m_awaited.insert(id);
    }
    Result<void> sent;
    {
        std::lock_guard lock(m_send_mutex);
        sent = m_connection.send_text(cdp_message(id, method, params, target));
    }
    Result<json::Value> reply = sent ? await_reply(id, method) : std::unexpected(sent.error());
    std::lock_guard lock(m_reply_mutex);
    // Done after success and failure alike. Once the id is no longer awaited, a reply that comes
    // after a time-out is dropped by the reader instead of staying in m_replies.
    m_awaited.erase(id);
    m_replies.erase(id);
    return reply;
}

// One caller at a time reads the pipe; it keeps the replies of the others for them and wakes them,
// and when it has its own, the next waiting caller takes over the reading.
Result<json::Value> CdpSession::await_reply(std::uint64_t id, std::string_view method)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::unique_lock lock(m_reply_mutex);
    while (true) {
        if (auto found = m_replies.find(id); found != m_replies.end())
            return std::move(*reply_for(id, method, found->second));
        if (std::chrono::steady_clock::now() >= deadline)
            return fail(fmt::format("{} timed out", method));
        // Another thread is reading. Waking does not mean that this reply has come, so the loop
        // looks in m_replies again and may become the reader itself.
        if (m_reading) {
            m_reply_arrived.wait_until(lock, deadline);
            continue;
        }
        m_reading = true;
        // Unlocked for the blocking read, so that other callers can register their ids and wait;
        // m_reading keeps them off the pipe meanwhile.
        lock.unlock();
        auto text = m_connection.read_message();
        std::optional<Result<json::Value>> parsed;
        if (text)
            parsed = json::parse(*text);
        lock.lock();
        m_reading = false;
        // Every waiter is woken before the message is sorted, but they cannot look until the lock
        // is free, by which time a reply for one of them is already stored.
        m_reply_arrived.notify_all();
        if (!text)
            return std::unexpected(text.error());
        auto& message = *parsed;
        if (!message)
            return fail(fmt::format("{}: {}", method, message.error().message));
        if (auto reply = reply_for(id, method, *message))
            return std::move(*reply);
        auto const* reply_id = message->find("id");
        if (reply_id && reply_id->kind() == json::Kind::PosInt) {
            if (m_awaited.contains(reply_id->as_u64()))
                m_replies.emplace(reply_id->as_u64(), std::move(*message));
            continue;
        }
        if (!reply_id && message->find("method")) {
            // The watcher runs without the reply lock, so slow event handling does not hold up
            // callers that register or collect replies.
            lock.unlock();
            dispatch_event(*message);
            lock.lock();
        }
    }
}

std::string cdp_message(std::uint64_t id, std::string_view method, json::Value const& params, std::optional<std::string_view> target)
{
    json::Value message = json::Value::object();
    message.set("id", json::Value(static_cast<unsigned long long>(id)));
    message.set("method", json::Value(method));
    message.set("params", params);
    if (target)
        message.set("sessionId", json::Value(*target));
    return json::write_compact(message);
}

std::optional<Result<json::Value>> reply_for(std::uint64_t id, std::string_view method, json::Value const& message)
{
    // With id 8 awaited, a message with id 7 or an event without an id gives nothing, and the
    // caller reads on.
    auto const* reply_id = message.find("id");
    if (!reply_id || reply_id->kind() != json::Kind::PosInt || reply_id->as_u64() != id)
        return std::nullopt;
    if (auto const* error = message.find("error")) {
        auto const* text = error->find("message");
        if (text && text->is_string())
            return Result<json::Value>(fail(fmt::format("{}: {}", method, text->as_string())));
        return Result<json::Value>(fail(fmt::format("{}: error", method)));
    }
    auto const* result = message.find("result");
    return Result<json::Value>(result ? *result : json::Value());
}

Result<json::Value> cdp_session(CdpSession& session, std::string_view method, json::Value params, std::optional<std::string_view> target)
{
    return session.command(method, params, target);
}

Result<std::unique_ptr<CdpSession>> open_session(std::string const& browser)
{
    auto session = std::make_unique<CdpSession>(TRY(launch_browser(browser)));
    auto info = cdp_session(*session, "SystemInfo.getProcessInfo");
    if (!info) {
        // A browser that never answered cannot capture anything: the launch failed.
        if (!session->connection().is_open() || info.error().message.starts_with("the browser")
            || info.error().message.starts_with("DevTools")) {
            std::string reason = info.error().message;
            if (reason.starts_with("DevTools connection: the browser did not answer"))
                reason = "the browser did not open a DevTools pipe within 30s";
            end_session(*session);
            return fail(reason);
        }
        // An error reply to the query still shows that the browser answers, so the session is
        // kept, only without a reported pid.
        return session;
    }
    if (auto const* processes = info->find("processInfo"); processes && processes->is_array()) {
        for (auto const& process : processes->as_array()) {
            auto const* type = process.find("type");
            if (!type || !type->is_string() || type->as_string() != "browser")
                continue;
            auto const* id = process.find("id");
            // The pid is recorded only when it differs from the started child, as when that child
            // launched the browser as another process. The range check comes before the cast,
            // which would turn 4294967296 into 0.
            if (id && id->kind() == json::Kind::PosInt && id->as_u64() <= 0xffffffffu
                && id->as_u64() != std::uint64_t(session->browser().child.pid()))
                session->set_browser_pid(std::uint32_t(id->as_u64()));
            break;
        }
    }
    return session;
}

void end_session(CdpSession& session)
{
    if (!session.mark_ended())
        return;
    // Shortened from the usual wait so that a browser that does not answer Browser.close cannot
    // hold up the ending for long.
    session.connection().set_read_timeout(std::chrono::seconds(3));
    if (session.connection().is_open() && !session.browser_gone())
        (void)cdp_session(session, "Browser.close");
    end_browser(session.browser().child);
    // A profile that cannot be removed may still be in use by the separately reported browser
    // process, so that tree is killed and the removal tried a second time.
    if (!remove_profile(session.browser().profile) && session.browser_pid()) {
        platform::kill_process_tree(platform::ProcessId { int(*session.browser_pid()), std::nullopt });
        remove_profile(session.browser().profile);
    }
    session.connection().close();
}

}

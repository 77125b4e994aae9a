/*
 * Commands go in through `call`, which runs them on the calling thread and counts the task runs
 * that started. Events come back through the shell's callback into `record`, which appends them to
 * one list under a mutex and wakes the waiting methods. Tests look at that list through copies, so
 * they can read it while runs are still adding to it. At the end, TearDown holds the fixture until
 * there are as many task-done events as started runs, and only then withdraws the credential store
 * and cache that SetUp installed.
 */
#pragma once

// Task runs through the dispatcher, in-process, with the stand-in agent: a private home folder and
// slots folder, the agent script, the gateway credentials in the cache, the two start-up states
// under management, and every event the page would receive recorded in order.

#include "agent_run.h"
#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "json/json.h"
#include "platform/notifications.h"
#include "shell/task_notifications.h"
#include "signin/credential_store.h"
#include "tasks/task_runtime.h"
#include "tasks/task_registry.h"
#include "tasks/task_slots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The payload is the parsed JSON, or a default Value when the text did not parse.
struct SeenEvent {
    std::string name;
    ostley::json::Value payload;
};

// The mutex is public because the fixture reads `shown` directly and must hold it while a run may
// still be adding notifications.
class RecordingNotifier final : public ostley::platform::Notifier {
public:
    void show(std::string title, std::string body) override
    {
        std::lock_guard lock(mutex);
        shown.emplace_back(std::move(title), std::move(body));
    }
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> shown;
};

// The credential store as a map, so project secrets need no keyring.
class MemoryStore final : public ostley::platform::CredentialStore {
public:
    ostley::platform::CredentialResult<std::string> read(std::string_view service, std::string_view account) override
    {
        std::lock_guard lock(m_mutex);
        auto it = m_items.find(key(service, account));
        // A missing item is reported as NoEntry, not as an empty secret, so callers can tell the
        // two apart.
        if (it == m_items.end())
            return std::unexpected(ostley::platform::CredentialError { .kind = ostley::platform::CredentialError::Kind::NoEntry });
        return it->second;
    }
    ostley::platform::CredentialResult<void> write(std::string_view service, std::string_view account, std::string_view secret) override
    {
        std::lock_guard lock(m_mutex);
        m_items[key(service, account)] = std::string(secret);
        return {};
    }
    // Removing an item that is not there succeeds as well, since the erase result is not looked
    // at.
    ostley::platform::CredentialResult<void> remove(std::string_view service, std::string_view account) override
    {
        std::lock_guard lock(m_mutex);
        m_items.erase(key(service, account));
        return {};
    }

private:
    // The newline keeps pairs apart that would join to the same text: "ab" with "c" and "a" with
    // "bc" get different keys.
    static std::string key(std::string_view service, std::string_view account) { return fmt::format("{}\n{}", service, account); }
    std::mutex m_mutex;
    std::map<std::string, std::string> m_items;
};

// The error text of a failed reply, empty for a success.
inline std::string error_of(ostley::commands::Reply const& reply)
{
    return reply ? std::string() : reply.error();
}

class TaskRunTest : public ::testing::Test {
protected:
    TaskRunTest()
        : m_home_env("HOME", m_home.path().string())
        , m_slots_env("VEMRA_SLOTS_DIR", (m_home.path() / "slots").string())
        , m_limit_env("VEMRA_MAX_LIVE_AGENTS", std::nullopt)
        , m_bundle_env("OSTLEY_AGENT_BUNDLE", stand_in_agent().string())
        , m_shell([this](std::string_view, std::string_view event, std::string_view payload) { record(event, payload); })
    {
    }

    void SetUp() override
    {
        using namespace ostley;
        // The store is handed over as a plain pointer to a member, so it must be withdrawn before
        // the fixture is destroyed.
        signin::use_credential_store(&m_store);
        signin::set_credentials_cache(signin::GatewayCredentials { "vmr_test_key_123", "http://127.0.0.1:9" });
        m_shell.state().get<shell::TaskNotifier>()->set(m_notifier);
    }

    // The wait compares totals, not ids. If a run does not end within 30 seconds the test fails,
    // but the store and cache are still reset, so the next test does not inherit them.
    void TearDown() override
    {
        // Every run started here has ended (its waiter emitted task-done) before the shell goes.
        EXPECT_TRUE(wait_until([&] { return events("task-done").size() >= m_started.load(); }, std::chrono::seconds(30)));
        ostley::signin::use_credential_store(nullptr);
        ostley::signin::set_credentials_cache(std::nullopt);
    }

    std::filesystem::path const& home() const { return m_home.path(); }
    std::filesystem::path tasks_folder() const { return m_home.path() / ".nestrel" / "ostley" / "tasks"; }
    std::filesystem::path log_of(std::string const& id) const { return tasks_folder() / (id + ".log"); }
    ostley::platform::WebviewShell& shell() { return m_shell; }
    ostley::tasks::TaskRuntime& runtime() { return ostley::tasks::task_runtime(m_shell); }
    MemoryStore& store() { return m_store; }
    // The titles of the notifications shown so far.
    std::vector<std::string> notified()
    {
        // The lock covers the whole copy, because a run may show a notification meanwhile.
        std::lock_guard lock(m_notifier->mutex);
        std::vector<std::string> titles;
        for (auto const& [title, body] : m_notifier->shown)
            titles.push_back(title);
        return titles;
    }

    // Doubled braces are literal ones in fmt. `extra` is pasted straight after the isolation
    // value, so it must be empty or start with a comma, such as `,"k":1`. The other arguments go
    // through `quoted` and may hold any quotes or backslashes.
    static std::string spec(std::string const& id, std::string const& prompt, std::string const& cwd, std::string const& extra = "")
    {
        return fmt::format(R"({{"spec":{{"taskId":{},"prompt":{},"cwd":{},"permMode":"manual","isolation":"shared"{}}}}})",
            quoted(id), quoted(prompt), quoted(cwd), extra);
    }

    static std::string quoted(std::string const& text) { return ostley::json::write_compact(ostley::json::Value(text)); }

    ostley::commands::Reply call(std::string_view name, std::string const& args)
    {
        // Only a run_task that succeeded is counted, as TearDown would otherwise wait for a
        // task-done that a refused run never owes. The task may finish before the count goes up;
        // TearDown compares with >=, so that order does no harm. The counter is atomic because
        // `start` gets here from other threads.
        auto reply = ostley::commands::run_now(m_shell, name, args);
        if (name == "run_task" && reply)
            ++m_started;
        return reply;
    }

    // run_task on a thread of its own, as the dispatcher's blocking pool would run it.
    std::thread start(std::string const& args, ostley::commands::Reply* into)
    {
        // The arguments are copied into the thread, but `into` is written through the pointer: it
        // must outlive the thread, and the caller must join before reading it or letting the
        // thread object go.
        return std::thread([this, args, into] { *into = call("run_task", args); });
    }

    // `action` is inserted as it stands and must already be JSON, while the id and request are
    // plain text that gets quoted here.
    ostley::commands::Reply command(std::string const& id, std::string const& request, std::string const& action)
    {
        return call("task_command",
            fmt::format(R"({{"req":{{"taskId":{},"requestId":{},"action":{}}}}})", quoted(id), quoted(request), action));
    }

    // An empty name selects all events. The result is a copy in the order of arrival, so later
    // events do not show up in it.
    std::vector<SeenEvent> events(std::string_view name = {})
    {
        std::lock_guard lock(m_mutex);
        std::vector<SeenEvent> out;
        for (auto const& e : m_events) {
            if (name.empty() || e.name == name)
                out.push_back(e);
        }
        return out;
    }

    // The task's `task-done`; fails the test after the timeout.
    ostley::json::Value wait_done(std::string const& id, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock lock(m_mutex);
        ostley::json::Value found;
        // The condition is checked before the first sleep, so an event that came before this call
        // is found too. The search starts at the oldest event: for a task that ran twice, this
        // gives the first task-done again.
        m_changed.wait_for(lock, timeout, [&] {
            for (auto const& e : m_events) {
                if (e.name == "task-done" && e.payload.find("task_id")->string_or("") == id) {
                    found = e.payload;
                    return true;
                }
            }
            return false;
        });
        EXPECT_TRUE(found.is_object()) << "no task-done for " << id;
        return found;
    }

    // The first task-output line of the task whose JSON type is `type`.
    std::optional<SeenEvent> wait_output(std::string const& id, std::string_view type, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock lock(m_mutex);
        std::optional<SeenEvent> found;
        // A timeout gives nullopt without failing the test, unlike `wait_done`, so the caller has
        // to check the result.
        m_changed.wait_for(lock, timeout, [&] {
            for (auto const& e : m_events) {
                if (e.name != "task-output" || e.payload.find("task_id")->string_or("") != id)
                    continue;
                // The line is text within the payload and needs a parse of its own. Plain text,
                // and JSON that is not an object or has no type, is passed over.
                auto line = ostley::json::parse(e.payload.find("line")->string_or(""));
                if (line && line->is_object() && line->find("type") && line->find("type")->string_or("") == type) {
                    found = e;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    template<typename Predicate>
    static bool wait_until(Predicate&& predicate, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            if (predicate())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // One last check after the deadline catches a condition that came true during the final
        // sleep.
        return predicate();
    }

    // An unknown task fails the test but does not end it, so a status must still be returned;
    // Discarded stands in for it. The cell's mutex is held while the status is copied out.
    ostley::tasks::TaskStatus status_of(std::string const& id)
    {
        auto cell = runtime().live_tasks.get(id);
        EXPECT_TRUE(cell) << id;
        if (!cell)
            return ostley::tasks::TaskStatus::Discarded;
        std::lock_guard lock(cell->mutex);
        return cell->task.attention.status;
    }

private:
    void record(std::string_view event, std::string_view payload)
    {
        // Parsing is done before the lock is taken, to keep the lock short. An event whose payload
        // does not parse is still added, so counts by name stay right.
        auto value = ostley::json::parse(payload);
        std::lock_guard lock(m_mutex);
        m_events.push_back({ std::string(event), value ? *value : ostley::json::Value() });
        m_changed.notify_all();
    }

    // Members are built in this order and destroyed in reverse. The home folder comes first
    // because the environment values are made from its path. The shell comes last, so the
    // environment is set when it is built, and the mutex, condition and event list its callback
    // uses exist before it and outlive it.
    TempFolder m_home;
    ScopedEnv m_home_env;
    ScopedEnv m_slots_env;
    ScopedEnv m_limit_env;
    ScopedEnv m_bundle_env;
    MemoryStore m_store;
    std::shared_ptr<RecordingNotifier> m_notifier { std::make_shared<RecordingNotifier>() };
    std::atomic<std::size_t> m_started { 0 };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<SeenEvent> m_events;
    AppShell m_shell;
};

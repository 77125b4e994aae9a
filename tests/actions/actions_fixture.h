#pragma once

// Deploy and GitHub actions through the program's command table, with the stand-in agent as the
// coding agent: a home folder of its own (the stand-in's settings file, its GitHub state, the saved
// projects), the real keyring the runner started for the project secrets, the service credentials
// in the cache, and every event the page would receive recorded in order.

#include "commands/dispatcher.h"
#include "json/json.h"
#include "signin/credential_store.h"
#include "support/app_shell.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "support/text_files.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

struct SeenEvent {
    std::string name;
    std::string payload; // as sent
    ostley::json::Value value;
};

inline std::string quote_json(std::string_view text)
{
    return ostley::json::write_compact(ostley::json::Value(std::string(text)));
}

class ActionsTest : public ::testing::Test {
protected:
    static constexpr char const* service_key = "vmr_actions_key_42";

    ActionsTest()
        : m_home_env("HOME", m_home.path().string())
        , m_slots_env("VEMRA_SLOTS_DIR", (m_home.path() / "slots").string())
        , m_limit_env("VEMRA_MAX_LIVE_AGENTS", std::nullopt)
        , m_bundle_env("OSTLEY_AGENT_BUNDLE", (std::filesystem::path(OSTLEY_TESTS_DIR) / "support/stand_in_agent.mjs").string())
        , m_shell([this](std::string_view, std::string_view event, std::string_view payload) { record(event, payload); })
    {
    }

    void SetUp() override
    {
        ostley::signin::use_credential_store(nullptr);
        ostley::signin::set_credentials_cache(ostley::signin::GatewayCredentials { service_key, "http://127.0.0.1:9//" });
        settings();
    }

    void TearDown() override { ostley::signin::set_credentials_cache(std::nullopt); }

    std::filesystem::path const& home() const { return m_home.path(); }
    std::string project() const { return m_project.path().string(); }
    std::filesystem::path log(std::string_view name) const { return m_home.path() / name; }

    // The stand-in's settings, which it reads from $HOME/stand-in.json (its environment is rebuilt):
    // the members given, and always the log of every start with its argv, folder and environment.
    void settings(std::string const& members = "") const
    {
        write_text(m_home.path() / "stand-in.json",
            fmt::format(R"({{"STAND_IN_ACTION_LOG":{}{}{}}})", quote_json(log("starts.jsonl").string()), members.empty() ? "" : ",", members));
    }

    std::vector<ostley::json::Value> lines_of(std::filesystem::path const& file) const
    {
        std::vector<ostley::json::Value> lines;
        std::istringstream text(read_text(file));
        for (std::string line; std::getline(text, line);)
            lines.push_back(ostley::json::parse(line).value());
        return lines;
    }

    // The arguments of each start after the script's path.
    std::vector<std::vector<std::string>> started_argv() const
    {
        std::vector<std::vector<std::string>> all;
        if (!std::filesystem::exists(log("starts.jsonl")))
            return all;
        for (auto const& start : lines_of(log("starts.jsonl"))) {
            std::vector<std::string> argv;
            for (auto const& word : start.find("argv")->as_array())
                argv.push_back(word.as_string());
            all.push_back(std::move(argv));
        }
        return all;
    }

    std::string call(std::string_view name, std::string const& args)
    {
        auto reply = ostley::commands::run_now(m_shell, name, args);
        return reply ? *reply : "error: " + reply.error();
    }

    // A command on a thread of its own, as the dispatcher's blocking pool would run it.
    std::thread start(std::string name, std::string args, std::string* into)
    {
        return std::thread([this, name = std::move(name), args = std::move(args), into] { *into = call(name, args); });
    }

    std::vector<SeenEvent> events(std::string_view name = {})
    {
        std::lock_guard lock(m_mutex);
        std::vector<SeenEvent> out;
        for (auto const& e : m_events)
            if (name.empty() || e.name == name)
                out.push_back(e);
        return out;
    }

    // The inner events relayed under the call id, in order.
    std::vector<ostley::json::Value> events_of(std::string_view call_id)
    {
        std::vector<ostley::json::Value> out;
        for (auto const& e : events())
            if (e.value.find("call") && e.value.find("call")->string_or("") == call_id)
                out.push_back(*e.value.find("event"));
        return out;
    }

    // Waits for an event of the type under the call id and gives it; fails the test after the timeout.
    ostley::json::Value wait_event(std::string_view call_id, std::string_view type, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock lock(m_mutex);
        ostley::json::Value found;
        m_changed.wait_for(lock, timeout, [&] {
            for (auto const& e : m_events) {
                auto const* call = e.value.find("call");
                auto const* event = e.value.find("event");
                if (call && event && call->string_or("") == call_id && event->find("type") && event->find("type")->string_or("") == type) {
                    found = *event;
                    return true;
                }
            }
            return false;
        });
        EXPECT_FALSE(found.is_null()) << "no " << type << " under " << call_id;
        return found;
    }

    ostley::platform::WebviewShell& shell() { return m_shell; }

private:
    void record(std::string_view event, std::string_view payload)
    {
        auto value = ostley::json::parse(payload);
        std::lock_guard lock(m_mutex);
        m_events.push_back({ std::string(event), std::string(payload), value ? *value : ostley::json::Value() });
        m_changed.notify_all();
    }

    TempFolder m_home;
    TempFolder m_project;
    ScopedEnv m_home_env;
    ScopedEnv m_slots_env;
    ScopedEnv m_limit_env;
    ScopedEnv m_bundle_env;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<SeenEvent> m_events;
    AppShell m_shell;
};

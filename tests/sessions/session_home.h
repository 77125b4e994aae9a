#pragma once

// A private home folder for the session readers: the agent's own sessions under
// .nestrel/agent/sessions, Claude Code transcripts under .claude/projects and Codex sessions under
// .codex/sessions, each written as real files.

#include "json/json.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class SessionHome {
public:
    SessionHome()
        : m_home_env("HOME", m_home.path().string())
    {
    }

    std::filesystem::path const& home() const { return m_home.path(); }
    std::filesystem::path sessions() const { return home() / ".nestrel/agent/sessions"; }
    std::filesystem::path claude() const { return home() / ".claude/projects"; }
    std::filesystem::path codex() const { return home() / ".codex/sessions"; }

    static void write(std::filesystem::path const& path, std::string const& text)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // An own session file `<id>.json` holding `record` as the agent writes it.
    std::filesystem::path write_session(std::string const& name, ostley::json::Value const& record)
    {
        auto path = sessions() / (name + ".json");
        write(path, ostley::json::write_pretty(record));
        return path;
    }

    // A JSON-lines transcript, one line per value.
    static std::filesystem::path write_lines(std::filesystem::path const& path, std::vector<ostley::json::Value> const& lines)
    {
        std::string text;
        for (auto const& line : lines)
            text += ostley::json::write_compact(line) + "\n";
        write(path, text);
        return path;
    }

    // Sets a file's modification time, in milliseconds since 1970.
    static void set_modified_ms(std::filesystem::path const& path, std::int64_t ms)
    {
        using namespace std::chrono;
        auto system = system_clock::time_point(milliseconds(ms));
        std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(system));
    }

private:
    TempFolder m_home;
    ScopedEnv m_home_env;
};

// A message of an own session: `content` a string or an array of blocks.
inline ostley::json::Value message(std::string const& role, ostley::json::Value content)
{
    return ostley::json::Value(ostley::json::Object { { "role", role }, { "content", std::move(content) } });
}

inline ostley::json::Value object(ostley::json::Object members) { return ostley::json::Value(std::move(members)); }
inline ostley::json::Value array(ostley::json::Array items) { return ostley::json::Value(std::move(items)); }

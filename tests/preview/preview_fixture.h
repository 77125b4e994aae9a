#pragma once

#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "json/record.h"
#include "platform/process.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

// The program ignores SIGPIPE (a browser that dies closes its pipe under a write); so do these tests.
[[maybe_unused]] inline bool const preview_sigpipe_ignored = (ostley::platform::ignore_sigpipe(), true);

// A private HOME (private working folders go to its cache folder) and a windowless shell with the
// program's state, driven through the dispatcher as the page drives it.
class PreviewFixture : public ::testing::Test {
protected:
    // The command's JSON answer, or "error: " and the rejection text.
    std::string call(std::string_view name, std::string_view args = "{}")
    {
        auto reply = ostley::commands::run_now(shell, name, args);
        return reply ? *reply : "error: " + reply.error();
    }

    static void write_file(std::filesystem::path const& path, std::string_view text)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // A JSON string literal of the text.
    static std::string quoted(std::string_view text) { return ostley::json::to_compact(std::string(text)); }

    TempFolder home;
    ScopedEnv home_env { "HOME", home.path().string() };
    ScopedEnv runtime_env { "XDG_RUNTIME_DIR", std::nullopt };
    ScopedEnv cache_env { "XDG_CACHE_HOME", std::nullopt };
    AppShell shell;
};

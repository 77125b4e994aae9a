#pragma once

// A machine of the tests' own for installs and fixes: a private home folder, and a search path that
// holds only a folder of stand-in programs and the few system programs their scripts use, so that
// nothing of this machine's own pipx, Python or package lists decides an outcome.

#include "commands/dispatcher.h"
#include "commands/headless_shell.h"
#include "app/startup.h"
#include "fixtures.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ostley::tools::testing {

class InstallMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (auto const* program : { "sh", "cp", "mkdir", "dirname", "sleep", "cat", "touch", "printf", "rm" })
            std::filesystem::create_symlink("/bin/" + std::string(program), system_bin + "/" + program);
        // node of its own, so that the search for node adds no system folder to the tools' path.
        program("node", "echo v20.11.1");
        ASSERT_TRUE(app::prepare_headless(shell));
    }

    // Puts a stand-in program of tests/tools/stand_ins first on the search path.
    void stand_in(std::string const& name)
    {
        std::filesystem::copy_file(std::string(OSTLEY_TESTS_DIR "/tools/stand_ins/") + name, programs + "/" + name);
    }

    // A tool of the test's own, first on the search path.
    void program(std::string const& name, std::string_view body) { root.script("programs/" + name, body); }

    // The distribution's package lists, as `apt-cache policy` reads them, offering these packages.
    void distribution_offers(std::vector<std::string> const& packages)
    {
        std::string body = "for p in";
        for (auto const& package : packages)
            body += " " + package;
        body += "; do [ \"$p\" = \"$2\" ] && printf '%s:\\n  Installed: (none)\\n  Candidate: 1.0-1\\n' \"$2\"; done; "
                "exit 0";
        program("apt-cache", body);
    }

    Result<std::string> call(std::string_view name, std::string const& args)
    {
        auto reply = commands::run_now(shell, name, args);
        if (!reply)
            return fail(reply.error());
        return *reply;
    }

    std::vector<std::pair<std::string, std::string>> take_events()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_events, {});
    }

    TempFolder root;
    std::string home { root.folder("home") };
    std::string programs { root.folder("programs") };
    std::string system_bin { root.folder("system-bin") };
    ScopedEnv home_env { "HOME", home };
    ScopedEnv path_env { "PATH", programs + ":" + system_bin };
    ScopedEnv pipx_bin { "PIPX_BIN_DIR", std::nullopt };
    ScopedEnv catalogue { "STAND_IN_SCANNERS", std::string(OSTLEY_TESTS_DIR "/tools/stand_ins") };
    commands::HeadlessShell shell { [this](std::string_view, std::string_view event, std::string_view payload) {
        std::lock_guard lock(m_mutex);
        m_events.emplace_back(event, payload);
    } };

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_events;
};

}

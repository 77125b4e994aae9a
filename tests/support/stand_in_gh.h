#pragma once

// A stand-in for GitHub's command-line tool, first on the search path for as long as it lives (the
// real service cannot be reached here). It writes down every call (the arguments one by one and the
// working folder) and answers the calls in order from a script the test gives: the Nth call gets
// the Nth answer, and a call beyond the script fails with "no answer scripted".
//
//     StandInGh gh;
//     gh.answer({ .out = "diff --git a/x b/x\n" });
//     gh.answer({ .err = "not logged in", .code = 4 });
//     ... run the code under test ...
//     EXPECT_EQ(gh.calls().at(0).args, (std::vector<std::string> { "pr", "diff", "7" }));

#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace ostley::testing {

struct GhAnswer {
    std::string out;
    std::string err;
    int code { 0 };
    // Shell commands run before the answer is given, with the call's arguments as "$@".
    std::string script;
};

struct GhCall {
    std::vector<std::string> args;
    std::string cwd;
};

class StandInGh {
public:
    // `program` names the stand-in (gh by default); it is put first on PATH.
    explicit StandInGh(std::string program = "gh")
        : m_path("PATH", m_folder.path().string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : ""))
    {
        auto tool = m_folder.path() / program;
        std::ofstream script(tool);
        // Each call takes the next number under a lock, so calls made at once keep their order.
        script << "#!/bin/sh\n"
               << "dir='" << m_folder.path().string() << "'\n"
               << "exec 9>\"$dir/lock\"; flock 9\n"
               << "n=$(($(cat \"$dir/count\" 2>/dev/null || echo 0) + 1)); echo $n > \"$dir/count\"\n"
               << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$dir/call-$n.args\"\n"
               << "pwd > \"$dir/call-$n.cwd\"\n"
               << "flock -u 9\n"
               << "if [ ! -f \"$dir/answer-$n.code\" ]; then echo 'no answer scripted' >&2; exit 99; fi\n"
               << "if [ -f \"$dir/answer-$n.sh\" ]; then . \"$dir/answer-$n.sh\"; fi\n"
               << "cat \"$dir/answer-$n.out\"; cat \"$dir/answer-$n.err\" >&2\n"
               << "exit $(cat \"$dir/answer-$n.code\")\n";
        script.close();
        std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    }

    void answer(GhAnswer const& answer)
    {
        auto n = ++m_answers;
        write(fmt::format("answer-{}.out", n), answer.out);
        write(fmt::format("answer-{}.err", n), answer.err);
        if (!answer.script.empty())
            write(fmt::format("answer-{}.sh", n), answer.script);
        write(fmt::format("answer-{}.code", n), std::to_string(answer.code));
    }

    std::vector<GhCall> calls() const
    {
        std::vector<GhCall> calls;
        for (int n = 1;; ++n) {
            auto args = read(fmt::format("call-{}.args", n));
            if (!args)
                return calls;
            GhCall call;
            std::size_t start = 0;
            for (auto end = args->find('\0'); end != std::string::npos; end = args->find('\0', start)) {
                call.args.push_back(args->substr(start, end - start));
                start = end + 1;
            }
            call.cwd = read(fmt::format("call-{}.cwd", n)).value_or("");
            if (!call.cwd.empty() && call.cwd.back() == '\n')
                call.cwd.pop_back();
            calls.push_back(std::move(call));
        }
    }

    std::filesystem::path const& folder() const { return m_folder.path(); }

private:
    void write(std::string const& name, std::string const& text)
    {
        std::ofstream file(m_folder.path() / name, std::ios::binary);
        file << text;
    }

    std::optional<std::string> read(std::string const& name) const
    {
        std::ifstream file(m_folder.path() / name, std::ios::binary);
        if (!file)
            return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    TempFolder m_folder;
    ScopedEnv m_path;
    int m_answers { 0 };
};

}

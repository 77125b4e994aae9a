#pragma once

#include "platform/process.h"

#include <chrono>
#include <string>
#include <vector>

// One command through the real dispatcher in a program instance of its own (the test build's
// ostley-invoke), with this process's environment plus `extra_env` ("NAME=value" each). Answers what
// it printed without its trailing newlines, or "error: " and the rejection. The instance ends as a
// kill would end it, without stopping what it started.
inline std::string invoke_child(std::string const& name, std::string const& args, std::vector<std::string> const& extra_env = {})
{
    namespace platform = ostley::platform;
    platform::SpawnSpec spec { .program = OSTLEY_INVOKE, .args = { name, args }, .env = platform::current_environment() };
    spec.env.insert(spec.env.end(), extra_env.begin(), extra_env.end());
    spec.stderr_mode = platform::Stdio::Null;
    auto run = platform::run_capture(spec, {}, std::chrono::seconds(60));
    if (!run)
        return "error: " + run.error().message;
    auto text = run->out;
    while (text.ends_with('\n'))
        text.pop_back();
    return run->exit_code == 0 ? text : "error: " + text;
}

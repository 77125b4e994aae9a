/*
 * Builds the task runtime and fetches it from the application's state, where it must have been put
 * under management before the first fetch.
 */
#include "tasks/task_runtime.h"

#include "platform/webview_shell.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

namespace ostley::tasks {

// An empty reader is replaced by one that returns no values, so the member can be called without a
// check.
TaskRuntime::TaskRuntime(signin::TranscriptTail transcript_tail)
    : transcript_tail(transcript_tail ? std::move(transcript_tail)
                                      : [](std::string_view, std::filesystem::path const&) { return std::vector<json::Value> {}; })
{
}

std::shared_ptr<TaskRuntime> shared_task_runtime(platform::WebviewShell& app)
{
    auto runtime = app.state().get<TaskRuntime>();
    if (!runtime) {
        fmt::print(stderr, "state() called before manage() for tasks::TaskRuntime\n");
        std::abort();
    }
    return runtime;
}

// The reference does not keep the runtime alive; a thread that may outlast the state's own handle
// needs the shared one.
TaskRuntime& task_runtime(platform::WebviewShell& app)
{
    return *shared_task_runtime(app);
}

}

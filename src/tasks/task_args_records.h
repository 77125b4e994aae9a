#pragma once

// The record arguments of the task commands: the task to start (`run_task`), its attachments and a
// message to a parallel run (`par_mail_send`). Read only, from the value the page sent.

#include "json/record.h"

#include <optional>
#include <string>
#include <vector>

namespace ostley::tasks {

// One attachment: a file on disk (`path`) or pasted data (`name` with `data_b64`); which one is
// checked where it is used.
struct AttachIn {
    std::optional<std::string> path;
    std::optional<std::string> name;
    std::optional<std::string> data_b64; // standard base64
};

struct TaskSpec {
    std::string task_id;
    std::string prompt;
    std::string cwd;
    std::string perm_mode; // "auto", anything else means "manual"
    std::string isolation; // "worktree", anything else runs in the folder itself
    std::optional<std::string> resume_id;
    std::optional<std::string> project_id;
    std::optional<std::string> continue_from; // a transcript the prompt is rebuilt from
    std::optional<std::string> repo; // the project of an existing safe copy, `cwd` being the copy
    std::optional<std::string> branch;
    std::vector<AttachIn> attachments;
    bool resume_with_prompt { false };
    std::optional<std::string> title;
};

struct Mail {
    std::string run_id;
    std::string to; // a lane or "all"
    std::string kind;
    std::string text;
    std::optional<std::string> reply_to;
};

}

template<> struct ostley::json::Describe<ostley::tasks::AttachIn> {
    using A = ostley::tasks::AttachIn;
    static constexpr std::string_view name = "AttachIn";
    static constexpr auto fields = std::tuple {
        field("path", &A::path, { .missing = Missing::Default }),
        field("name", &A::name, { .missing = Missing::Default }),
        field("dataB64", &A::data_b64, { .missing = Missing::Default }),
    };
};

template<> struct ostley::json::Describe<ostley::tasks::TaskSpec> {
    using T = ostley::tasks::TaskSpec;
    static constexpr std::string_view name = "TaskSpec";
    static constexpr auto fields = std::tuple {
        field("taskId", &T::task_id),
        field("prompt", &T::prompt),
        field("cwd", &T::cwd),
        field("permMode", &T::perm_mode),
        field("isolation", &T::isolation),
        field("resumeId", &T::resume_id, { .missing = Missing::Default }),
        field("projectId", &T::project_id, { .missing = Missing::Default }),
        field("continueFrom", &T::continue_from, { .missing = Missing::Default }),
        field("repo", &T::repo, { .missing = Missing::Default }),
        field("branch", &T::branch, { .missing = Missing::Default }),
        field("attachments", &T::attachments, { .missing = Missing::Default }),
        field("resumeWithPrompt", &T::resume_with_prompt, { .missing = Missing::Default }),
        field("title", &T::title, { .missing = Missing::Default }),
    };
};

template<> struct ostley::json::Describe<ostley::tasks::Mail> {
    using M = ostley::tasks::Mail;
    static constexpr std::string_view name = "Mail";
    static constexpr auto fields = std::tuple {
        field("runId", &M::run_id),
        field("to", &M::to),
        field("kind", &M::kind),
        field("text", &M::text),
        field("replyTo", &M::reply_to, { .missing = Missing::Default }),
    };
};

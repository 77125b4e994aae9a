#pragma once

// One saved project, ~/.nestrel/ostley/projects/<id>.json, also the argument and result of the
// project commands.

#include "json/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostley::shell {

struct Project {
    std::string id;
    std::string name;
    std::optional<std::string> repo_url;
    std::string local_path;
    std::optional<std::string> deploy_target;
    std::vector<std::string> setup_commands;
    std::vector<std::string> secret_names; // the values live in the credential store, never here
    std::int64_t created { 0 }; // seconds since 1970
    std::int64_t updated { 0 }; // seconds since 1970
};

}

template<> struct ostley::json::Describe<ostley::shell::Project> {
    using P = ostley::shell::Project;
    static constexpr std::string_view name = "Project";
    static constexpr auto fields = std::tuple {
        field("id", &P::id),
        field("name", &P::name),
        field("repo_url", &P::repo_url, { .missing = Missing::Default }),
        field("local_path", &P::local_path),
        field("deploy_target", &P::deploy_target, { .missing = Missing::Default }),
        field("setup_commands", &P::setup_commands, { .missing = Missing::Default }),
        field("secret_names", &P::secret_names, { .missing = Missing::Default }),
        field("created", &P::created, { .missing = Missing::Default }),
        field("updated", &P::updated, { .missing = Missing::Default }),
    };
};

namespace ostley::shell {

// The user's answer to whether a project's code or docs may be sent to the code-index service.
enum class UploadAnswer : std::uint8_t { Yes, No };

// What the user said for one project folder; an answer not given yet is absent. The back end keeps
// it (~/.nestrel/ostley/project-uploads.json, by the folder's real path), and nothing of the
// project leaves the machine for the code index before the matching answer is yes.
struct UploadConsent {
    std::optional<UploadAnswer> code;
    std::optional<UploadAnswer> docs;
};

}

template<> struct ostley::json::Describe<ostley::shell::UploadAnswer> {
    using A = ostley::shell::UploadAnswer;
    static constexpr std::string_view name = "UploadAnswer";
    static constexpr auto words = std::array { word(A::Yes, "yes"), word(A::No, "no") };
};

template<> struct ostley::json::Describe<ostley::shell::UploadConsent> {
    using C = ostley::shell::UploadConsent;
    static constexpr std::string_view name = "UploadConsent";
    static constexpr auto fields = std::tuple {
        field("code", &C::code, { .missing = Missing::Default }),
        field("docs", &C::docs, { .missing = Missing::Default }),
    };
};

#pragma once

// What the page needs to ask the user about a project's gates file before its commands run.

#include "json/record.h"

#include <string>
#include <string_view>
#include <vector>

namespace ostley::orchestration {

struct GatesConfirmation {
    std::string text; // the gates file as read; empty when there is none
    std::string sha256; // of those bytes, lower-case hexadecimal: what `confirm_gates` takes
    std::vector<std::string> commands; // the shell commands the file names, in file order, once each
    bool confirmed { false }; // true also when the file names no command
};

}

namespace ostley::json {

template<> struct Describe<orchestration::GatesConfirmation> {
    using R = orchestration::GatesConfirmation;
    static constexpr std::string_view name = "GatesConfirmation";
    static constexpr auto fields = std::tuple {
        field("text", &R::text),
        field("sha256", &R::sha256),
        field("commands", &R::commands),
        field("confirmed", &R::confirmed),
    };
};

}

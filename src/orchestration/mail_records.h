#pragma once

// One message to the lanes of a parallel run, as the page sends it to `par_mail_send`.

#include "json/record.h"

#include <optional>
#include <string>
#include <string_view>

namespace ostley::orchestration {

struct Mail {
    std::string run_id;
    std::string to; // "all" or a lane id
    std::string kind; // "stop", "steer", "answer" or "context"
    std::string text;
    std::optional<std::string> reply_to; // the question an answer answers
};

}

namespace ostley::json {

template<> struct Describe<orchestration::Mail> {
    using R = orchestration::Mail;
    static constexpr std::string_view name = "Mail";
    static constexpr auto fields = std::tuple {
        field("runId", &R::run_id),
        field("to", &R::to),
        field("kind", &R::kind),
        field("text", &R::text),
        field("replyTo", &R::reply_to),
    };
};

}

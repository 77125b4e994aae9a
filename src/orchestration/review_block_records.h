#pragma once

// A project's review-blocks file, .nestrel/controls/blocks.json: review findings that block merges.
// The program only reads it. Its `Record` is distinct from the authored-files record of the same name.

#include "json/record.h"

#include <string>
#include <vector>

namespace ostley::orchestration {

struct Subject {
    std::string head_sha; // the commit the finding was raised against
};

struct Record {
    std::string finding_id;
    Subject subject;
    std::string message; // shown when the finding holds for the commit being merged
};

struct Doc {
    std::vector<Record> blocks;
};

}

template<> struct ostley::json::Describe<ostley::orchestration::Subject> {
    using S = ostley::orchestration::Subject;
    static constexpr std::string_view name = "Subject";
    static constexpr auto fields = std::tuple { field("head_sha", &S::head_sha) };
};

template<> struct ostley::json::Describe<ostley::orchestration::Record> {
    using R = ostley::orchestration::Record;
    static constexpr std::string_view name = "Record";
    static constexpr auto fields = std::tuple {
        field("finding_id", &R::finding_id),
        field("subject", &R::subject),
        field("message", &R::message),
    };
};

template<> struct ostley::json::Describe<ostley::orchestration::Doc> {
    using D = ostley::orchestration::Doc;
    static constexpr std::string_view name = "Doc";
    static constexpr auto fields = std::tuple { field("blocks", &D::blocks) };
};

#pragma once

// The outcome of a project's unit-test run, the result of `run_tests`.

#include "json/record.h"

#include <string>
#include <string_view>

namespace ostley::orchestration {

struct QualityResult {
    bool detected { false }; // tests were found to run
    std::string cmd;
    std::string output;
    bool passed { false };
};

std::string quality_result_json(QualityResult const& result);

}

namespace ostley::json {

template<> struct Describe<orchestration::QualityResult> {
    using R = orchestration::QualityResult;
    static constexpr std::string_view name = "QualityResult";
    static constexpr auto fields = std::tuple {
        field("detected", &R::detected),
        field("cmd", &R::cmd),
        field("output", &R::output),
        field("passed", &R::passed),
    };
};

}

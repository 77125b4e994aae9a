#pragma once

// The state objects start-up always puts under management: their absence is a fault of the program
// itself, which ends it.

#include "platform/managed_state.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace ostley::platform {

template<typename T>
std::shared_ptr<T> required_state(ManagedState const& state, std::string_view type_name)
{
    auto object = state.get<T>();
    if (!object) {
        fmt::print(stderr, "state() called before manage() for {}\n", type_name);
        std::abort();
    }
    return object;
}

}

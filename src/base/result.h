#pragma once

#include <expected>
#include <string>
#include <utility>

namespace ostley {

// An error that may reach the page: its message is a plain, complete sentence for the user.
struct Error {
    std::string message;

    Error() = default;
    Error(std::string text)
        : message(std::move(text))
    {
    }
    Error(char const* text)
        : message(text)
    {
    }
};

template<typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message)
{
    return std::unexpected<Error>(Error { std::move(message) });
}

}

// Propagates the error of a Result upward; otherwise yields its value.
#define TRY(...)                                                       \
    ({                                                                 \
        auto _try_result = (__VA_ARGS__);                              \
        if (!_try_result) [[unlikely]]                                 \
            return std::unexpected(std::move(_try_result).error());    \
        std::move(_try_result).value();                                \
    })

#pragma once

#include "json/json.h"

#include <string>
#include <string_view>

// The reader's outcome as one text: "<ok>" or the error message, so that cases fit in a table.
template<typename T>
std::string text_outcome(std::string_view text)
{
    auto r = ostley::json::from_text<T>(text);
    return r ? std::string("<ok>") : r.error().message;
}

template<typename T>
std::string value_outcome(std::string_view text)
{
    auto value = ostley::json::parse(text);
    if (!value)
        return "<parse> " + value.error().message;
    auto r = ostley::json::from_value<T>(*value);
    return r ? std::string("<ok>") : r.error().message;
}

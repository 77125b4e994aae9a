#pragma once

#include "json/json.h"

#include <string>
#include <string_view>

namespace ostley::records_test {

// The reader's text for `text` read from a file, or "<ok>".
template<typename T> std::string text_error(std::string_view text)
{
    auto r = json::from_text<T>(text);
    return r ? std::string("<ok>") : r.error().message;
}

// The reader's text for `text` read as an IPC argument (parsed to a generic value first), or "<ok>".
template<typename T> std::string value_error(std::string_view text)
{
    auto value = json::parse(text);
    if (!value)
        return "<parse> " + value.error().message;
    auto r = json::from_value<T>(*value);
    return r ? std::string("<ok>") : r.error().message;
}

template<typename T> T read_text(std::string_view text)
{
    auto r = json::from_text<T>(text);
    return r ? std::move(*r) : T {};
}

template<typename T> T read_value(std::string_view text)
{
    auto r = json::from_value<T>(*json::parse(text));
    return r ? std::move(*r) : T {};
}

}

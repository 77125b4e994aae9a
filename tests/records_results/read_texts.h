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

#include <gtest/gtest.h>

// A record's exact bytes in the compact writer (and the pretty one when given), and that each text
// reads back into a record that writes the same bytes again.
template<typename T>
void expect_forms(T const& record, std::string_view compact, std::string_view pretty = {})
{
    EXPECT_EQ(ostley::json::to_compact(record), compact);
    auto back = ostley::json::from_text<T>(compact);
    ASSERT_TRUE(back) << back.error().message << "\n" << compact;
    EXPECT_EQ(ostley::json::to_compact(*back), compact);
    if (pretty.empty())
        return;
    EXPECT_EQ(ostley::json::to_pretty(record), pretty);
    auto pretty_back = ostley::json::from_text<T>(pretty);
    ASSERT_TRUE(pretty_back) << pretty_back.error().message << "\n" << pretty;
    EXPECT_EQ(ostley::json::to_pretty(*pretty_back), pretty);
}

#pragma once

#include "base/result.h"
#include "json/value.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace ostley::json {

// A reader's failure: its text, and how far into the input the reader had got (npos when it was
// reading an in-memory value, which has no position).
struct ReadError {
    std::string message;
    std::size_t offset { std::string_view::npos };
};

enum class ObjectOrder : std::uint8_t {
    Sorted,   // a generic value: members by key, the last repeat winning
    Document, // the text's order, repeats kept, for the record reader
};

std::expected<Value, ReadError> parse_value(std::string_view text, ObjectOrder order = ObjectOrder::Sorted);

// The message followed by " at line L column C" when the error has a position in `text`.
std::string describe_error(ReadError const& error, std::string_view text);

// Parses generic JSON text; the error is the reader's text with its position.
Result<Value> parse(std::string_view text);

}

#pragma once

// A pair written as a JSON array of exactly two elements, never as an object: `["target", 4096]`.
// Read back from a two-element array only; the texts follow those of a record's array form, with
// "a tuple of size 2" as the expected thing.

#include "json/record.h"

#include <utility>

namespace ostley::json {

template<typename A, typename B>
struct Codec<std::pair<A, B>> {
    static void write(std::pair<A, B> const& v, Writer& w)
    {
        w.begin_array();
        Codec<A>::write(v.first, w);
        Codec<B>::write(v.second, w);
        w.end_array();
    }

    static ReadResult<std::pair<A, B>> read(Value const& v, ReadContext const& ctx)
    {
        static constexpr std::string_view description = "a tuple of size 2";
        if (!v.is_array())
            return std::unexpected(invalid_type(ctx, v, description));
        auto const& items = v.as_array();
        if (items.size() < 2)
            return std::unexpected(invalid_length(ctx, v.end(), items.size(), description));
        auto first = Codec<A>::read(items[0], ctx);
        if (!first)
            return std::unexpected(std::move(first.error()));
        auto second = Codec<B>::read(items[1], ctx);
        if (!second)
            return std::unexpected(std::move(second.error()));
        if (items.size() > 2) {
            if (ctx.positions && ctx.pin == NoPos)
                return std::unexpected(error_at(ctx, items[2].start() + 1, "trailing characters"));
            return std::unexpected(invalid_length(ctx, v.end(), items.size(), "fewer elements in array"));
        }
        return std::pair<A, B> { std::move(*first), std::move(*second) };
    }
};

}

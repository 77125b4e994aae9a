#pragma once

// Reader rules that a few records need beyond the records engine's defaults. Each is opted into by
// one record or enum:
//
//     template<> struct json::Codec<IntentKind> : json::UnitWordCodec<IntentKind> { };
//     template<> struct json::Codec<Project> : json::PositionCountingCodec<Project> { };

#include "json/record.h"

#include <fmt/format.h>

namespace ostley::json {

// A unit enum whose one-key object form fails as a text reader does: from text, an object without a
// key or with a second key fails with "expected value"; from a value, with "map with a single key".
// In both, a value other than `null` under the word fails expecting "unit".
template<UnitEnumType E> struct UnitWordCodec {
    static constexpr auto word_list()
    {
        constexpr auto& words = Describe<E>::words;
        std::array<std::string_view, words.size()> out {};
        for (std::size_t i = 0; i < words.size(); ++i)
            out[i] = words[i].word;
        return out;
    }

    static void write(E const& v, Writer& w)
    {
        for (auto const& word : Describe<E>::words) {
            if (word.value == v) {
                w.string(word.word);
                return;
            }
        }
        w.string("");
    }

    static ReadResult<E> from_word(std::string_view text, std::uint32_t offset, ReadContext const& ctx)
    {
        for (auto const& word : Describe<E>::words) {
            if (word.word == text)
                return word.value;
        }
        static constexpr auto words = word_list();
        return std::unexpected(unknown_variant(ctx, offset, text, words));
    }

    static ReadResult<E> read(Value const& v, ReadContext const& ctx)
    {
        bool const from_text = ctx.positions && ctx.pin == NoPos;
        if (v.is_string())
            return from_word(v.as_string(), v.end(), ctx);
        if (v.is_object()) {
            auto const& members = v.as_object();
            if (members.empty()) {
                if (from_text)
                    return std::unexpected(error_at(ctx, v.end(), "expected value"));
                return std::unexpected(invalid_value(ctx, v, "map with a single key"));
            }
            if (members.size() > 1 && !from_text)
                return std::unexpected(invalid_value(ctx, v, "map with a single key"));
            auto r = from_word(members[0].key, members[0].key_end, ctx);
            if (!r)
                return r;
            if (!members[0].value.is_null())
                return std::unexpected(invalid_type(ctx, members[0].value, "unit"));
            if (members.size() > 1)
                return std::unexpected(error_at(ctx, members[0].value.end(), "expected value"));
            return r;
        }
        if (from_text)
            return std::unexpected(error_at(ctx, v.start() + 1, "expected value"));
        return std::unexpected(invalid_type(ctx, v, "string or map"));
    }
};

namespace detail {

    // The declared position of the first field that an array of `length` elements leaves out and that
    // the array form requires, or npos when every left-out field has a default.
    template<RecordType T> constexpr std::size_t first_required_position(std::size_t length)
    {
        std::size_t position = 0;
        std::size_t found = std::string_view::npos;
        std::apply(
            [&](auto const&... f) {
                auto one = [&](auto const& fd) {
                    using FD = std::remove_cvref_t<decltype(fd)>;
                    if constexpr (!FD::flattened) {
                        if (found == std::string_view::npos && position >= length && !array_may_stop_early<T>()
                            && fd.options.missing != Missing::Default)
                            found = position;
                        ++position;
                    }
                };
                (one(f), ...);
                (void)one;
            },
            Describe<T>::fields);
        return found;
    }

}

// A record whose array form may leave out optional fields that stand before a required one: a short
// array names the declared position of the first required field it lacks, not the array's length.
template<RecordType T> struct PositionCountingCodec {
    static void write(T const& v, Writer& w)
    {
        w.begin_object();
        detail::write_fields(v, w);
        w.end_object();
    }

    static ReadResult<T> read(Value const& v, ReadContext const& ctx)
    {
        auto r = detail::read_record<T>(v, ctx);
        if (r || !v.is_array())
            return r;
        // The engine counts the elements it read; an error about the array's own length is the only
        // one that carries exactly this text, so it is the one to correct.
        auto const length = v.as_array().size();
        auto const position = detail::first_required_position<T>(length);
        auto const description = detail::struct_description(Describe<T>::name, detail::direct_keys<T>().size());
        if (position != std::string_view::npos && position != length
            && r.error().message == fmt::format("invalid length {}, expected {}", length, description))
            return std::unexpected(invalid_length(ctx, v.end(), position, description));
        return r;
    }
};

}

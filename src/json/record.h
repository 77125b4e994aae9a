/*
 * Turns compile-time descriptions into code that writes C++ values as JSON and reads them back.
 * Writing recurses through `Codec<T>::write` into one shared `Writer`. Reading starts from a
 * parsed `Value` and recurses through `Codec<T>::read`, handing down a `ReadContext` whose
 * `positions`, `pin` and `content` choose how errors are worded and placed. Record objects are
 * read by draining a pool of member pointers, which lets flattened parts and their parent share an
 * object, while arrays are matched to fields by position. The first error stops the read and
 * travels up as a `ReadError` until `from_text` or `from_value` turns it into a message.
 */
#pragma once

// The records engine. A record, a unit enum or an internally tagged enum is declared once by
// specialising `Describe<T>`; every writer and reader of it comes from that one declaration:
//
//     struct Pause { std::string kind; std::uint64_t at { 0 }; };
//     template<> struct json::Describe<Pause> {
//         static constexpr std::string_view name = "Pause";
//         static constexpr auto fields = std::tuple {
//             json::field("kind", &Pause::kind),
//             json::field("at", &Pause::at, { .missing = json::Missing::Default }),
//         };
//     };
//
//     enum class Status { Running, Done };
//     template<> struct json::Describe<Status> {
//         static constexpr std::string_view name = "Status";
//         static constexpr auto words = std::array { json::word(Status::Running, "running"), json::word(Status::Done, "done") };
//     };
//
//     using Action = std::variant<Reply, Stop>;          // each alternative a record
//     template<> struct json::Describe<Action> {
//         static constexpr std::string_view name = "ActionReq";
//         static constexpr std::string_view tag = "kind";
//         static constexpr auto variants = std::tuple { json::variant<Reply>("reply", "Reply"), json::variant<Stop>("stop", "Stop") };
//     };
//
// Optional record-level switches: `static constexpr bool deny_unknown = true;` refuses keys the record
// does not declare; `static constexpr bool array_may_stop_early = true;` lets the array form end before
// the last field, the rest taking their defaults. A tagged enum may say
// `static constexpr bool tag_after_fields = true;` to write its tag after the alternative's members
// instead of before them (reading takes the tag wherever it stands).

#include "base/result.h"
#include "json/read_error.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

#include <array>
#include <fmt/format.h>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace ostley::json {

// Without a primary definition, the concepts below come out false for a type nobody specialised
// instead of failing to compile. The specialisation has to be visible before the first use of
// `Codec` for that type.
template<typename T>
struct Describe;

template<typename T>
struct Codec;

template<typename T>
using ReadResult = std::expected<T, ReadError>;

// Consulted by `write_fields` alone; reading ignores it. A rule that does not fit the member's
// type, such as `WhenFalse` on a text, omits nothing.
enum class Omit : std::uint8_t {
    Never,
    WhenAbsent, // an optional without a value
    WhenFalse,  // a bool that is false
    WhenEmpty,  // a text, list or map that is empty (or an optional that is absent or empty)
};

// The exemption for optionals holds in the object form. In the array form a short array may leave
// out a field marked `Default`, but an optional marked `Required` still counts as lacking unless
// the record sets `array_may_stop_early`.
enum class Missing : std::uint8_t {
    Required, // a missing key is an error, unless the kind is optional (then it is absent)
    Default,  // a missing key leaves the member's own initial value
};

// `omit` steers writing, the other two steer reading, and they are independent. A non-optional
// member with `WhenEmpty` needs `Missing::Default` as well, or its own output fails to read back:
// an empty list is written as no key, and the missing key is then an error.
struct FieldOptions {
    Omit omit { Omit::Never };
    Missing missing { Missing::Required };
    // Tested before the member's codec runs, so it also overrides an optional's own handling:
    // `null` then keeps a non-empty initial value rather than clearing it.
    bool null_is_default { false }; // a `null` leaves the member's initial value instead of being a wrong type
};

template<typename R, typename M>
struct Field {
    std::string_view key;
    M R::* member;
    FieldOptions options {};
    using Type = M;
    static constexpr bool flattened = false;
};

// The member must itself be a `RecordType`, since its fields are read and written as if the outer
// record had declared them. There is no key and no options here, so code touching those must first
// branch on `flattened` with `if constexpr`.
template<typename R, typename M>
struct Flatten {
    M R::* member;
    using Type = M;
    static constexpr bool flattened = true;
};

template<typename R, typename M>
constexpr Field<R, M> field(std::string_view key, M R::* member, FieldOptions options = {})
{
    return { key, member, options };
}

template<typename R, typename M>
constexpr Flatten<R, M> flatten(M R::* member)
{
    return { member };
}

// Lookups take the first match, so several entries may share a value: with `running` listed before
// `active` for the same enumerator, both texts are read and `running` is written.
template<typename E>
struct Word {
    E value;
    std::string_view word;
};

template<typename E>
constexpr Word<E> word(E value, std::string_view text)
{
    return { value, text };
}

// `word` is the tag's text in JSON; `name` appears only in the length errors of the array form, as
// in `variant ActionReq::Reply with 2 elements`.
template<typename A>
struct VariantOf {
    std::string_view word;
    std::string_view name;
    using Type = A;
};

template<typename A>
constexpr VariantOf<A> variant(std::string_view word, std::string_view name)
{
    return { word, name };
}

template<typename T>
concept RecordType = requires { Describe<T>::fields; };
template<typename T>
concept UnitEnumType = requires { Describe<T>::words; };
template<typename T>
concept TaggedEnumType = requires {
    Describe<T>::tag;
    Describe<T>::variants;
};

namespace detail {

template<typename T>
struct IsOptional : std::false_type { };
template<typename U>
struct IsOptional<std::optional<U>> : std::true_type { };

// A description without the switch counts as false. `read_record` is the one place that asks, so
// the switch has no effect on a record read as a flattened part or as an alternative of a tagged
// enum.
template<typename T>
constexpr bool deny_unknown()
{
    if constexpr (requires { Describe<T>::deny_unknown; })
        return Describe<T>::deny_unknown;
    return false;
}

template<typename T>
constexpr bool array_may_stop_early()
{
    if constexpr (requires { Describe<T>::array_may_stop_early; })
        return Describe<T>::array_may_stop_early;
    return false;
}

template<typename T>
constexpr bool tag_after_fields()
{
    if constexpr (requires { Describe<T>::tag_after_fields; })
        return Describe<T>::tag_after_fields;
    return false;
}

template<typename M>
bool omitted(M const& value, Omit omit)
{
    switch (omit) {
    case Omit::Never:
        return false;
    case Omit::WhenAbsent:
        if constexpr (IsOptional<M>::value)
            return !value.has_value();
        return false;
    case Omit::WhenFalse:
        if constexpr (std::is_same_v<M, bool>)
            return !value;
        return false;
    case Omit::WhenEmpty:
        // Optionals come first because they have no `empty()` of their own. A present but empty
        // text in an optional is dropped here, while `WhenAbsent` would write it as "".
        if constexpr (IsOptional<M>::value) {
            if (!value.has_value())
                return true;
            if constexpr (requires { value->empty(); })
                return value->empty();
            return false;
        } else if constexpr (requires { value.empty(); }) {
            return value.empty();
        }
        return false;
    }
    return false;
}

// The keys a record declares directly (not those of its flattened parts), in order.
template<typename T>
constexpr auto direct_keys()
{
    constexpr auto& fields = Describe<T>::fields;
    constexpr std::size_t count = std::apply([](auto const&... f) { return (std::size_t(!f.flattened) + ... + 0); }, fields);
    std::array<std::string_view, count> keys {};
    std::size_t i = 0;
    std::apply([&](auto const&... f) {
        auto add = [&](auto const& one) {
            // A key's place in this array is the count of direct fields before it, the numbering
            // that `take_members` repeats with its own counters; both must skip flattened parts
            // alike.
            if constexpr (!std::remove_cvref_t<decltype(one)>::flattened)
                keys[i++] = one.key;
        };
        (add(f), ...);
        (void)add;
    },
        fields);
    return keys;
}

template<typename T>
constexpr bool has_flatten()
{
    return std::apply([](auto const&... f) { return (f.flattened || ... || false); }, Describe<T>::fields);
}

std::string struct_description(std::string_view name, std::size_t count);

// Members still to be taken by a record and its flattened parts, in the text's order.
using Pool = std::vector<Member const*>;

template<typename T>
ReadResult<T> read_record(Value const& v, ReadContext const& ctx);

// Reads one field's value into its member; a `null` leaves the initial value where the field says so.
template<typename T, typename FD>
std::optional<ReadError> read_field(T& out, FD const& fd, Value const& value, ReadContext const& ctx)
{
    if (fd.options.null_is_default && value.is_null())
        return std::nullopt;
    auto r = Codec<typename FD::Type>::read(value, ctx);
    if (!r)
        return std::move(r.error());
    out.*fd.member = std::move(*r);
    return std::nullopt;
}

// Fills `out` from the pool and erases each member it takes, so what remains belongs to other
// parts or is unknown to the whole record. The pool is shared by reference with the flattened
// parts: a key declared both here and in a part goes to this record, and between two parts to the
// one declared first. An empty return means success; after an error `out` and the pool may be half
// processed.
template<typename T>
std::optional<ReadError> take_members(T& out, Pool& pool, std::uint32_t object_end, ReadContext const& ctx)
{
    constexpr auto keys = direct_keys<T>();
    std::array<bool, keys.size()> seen {};
    std::optional<ReadError> error;

    // Direct fields first, in the text's order.
    for (std::size_t p = 0; p < pool.size() && !error;) {
        Member const& m = *pool[p];
        std::size_t index = keys.size();
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (keys[k] == m.key) {
                index = k;
                break;
            }
        }
        if (index == keys.size()) {
            ++p;
            continue;
        }
        // The first occurrence has already left the pool, so this flag is what exposes a repeat,
        // before the repeated value is read.
        if (seen[index]) {
            error = duplicate_field(ctx, m);
            break;
        }
        seen[index] = true;
        // Turns the run-time index into a typed field by counting direct fields across the fold:
        // for index 1 of three fields, `k` runs 0, 1, 2 and the second call reads.
        std::size_t k = 0;
        std::apply([&](auto const&... f) {
            auto one = [&](auto const& fd) {
                using FD = std::remove_cvref_t<decltype(fd)>;
                if constexpr (!FD::flattened) {
                    if (k++ != index || error)
                        return;
                    error = read_field(out, fd, m.value, ctx);
                }
            };
            (one(f), ...);
            (void)one;
        },
            Describe<T>::fields);
        // Erasing shifts the next member into slot `p`, which is why `p` stays put here. With pool
        // `x, kind, y` and the one key `kind`, `p` steps over `x`, takes `kind` at 1, then finds
        // `y` at 1. The rest keep their order for the flattened parts.
        pool.erase(pool.begin() + std::ptrdiff_t(p));
    }
    if (error)
        return error;

    // Then settle the record's own missing fields, in declared order, and after them let the
    // flattened parts take their keys.
    std::size_t k = 0;
    std::apply([&](auto const&... f) {
        auto one = [&](auto const& fd) {
            using FD = std::remove_cvref_t<decltype(fd)>;
            if constexpr (!FD::flattened) {
                // After an error `k` stops advancing, which does no harm because each later call
                // returns on the same test.
                if (error || seen[k++])
                    return;
                using M = typename FD::Type;
                if (fd.options.missing == Missing::Default || IsOptional<M>::value)
                    return;
                error = missing_field(ctx, object_end, fd.key);
            }
        };
        (one(f), ...);
        (void)one;
    },
        Describe<T>::fields);
    std::apply([&](auto const&... f) {
        auto one = [&](auto const& fd) {
            using FD = std::remove_cvref_t<decltype(fd)>;
            if constexpr (FD::flattened) {
                if (error)
                    return;
                ReadContext inner = ctx;
                // A pin that is already set is kept, so parts nested in parts carry the end of the
                // object where pinning began. Once pinned, the enum codec no longer counts as
                // reading straight from text and gives the errors of a generic value.
                if (inner.pin == NoPos)
                    inner.pin = object_end;
                inner.content = true;
                using M = typename FD::Type;
                error = take_members<M>(out.*fd.member, pool, object_end, inner);
            }
        };
        (one(f), ...);
        (void)one;
    },
        Describe<T>::fields);
    return error;
}

// Assigns array elements to direct fields in declared order, starting at `first`: 0 for a plain
// record, 1 when element 0 holds the tag. Flattened parts are passed over and keep their initial
// values.
template<typename T>
std::optional<ReadError> read_array_fields(T& out, Array const& items, std::size_t first, Value const& array, std::string_view description,
    ReadContext const& ctx)
{
    constexpr std::size_t count = direct_keys<T>().size();
    std::optional<ReadError> error;
    std::size_t index = first;
    std::size_t position = 0;
    std::apply([&](auto const&... f) {
        auto one = [&](auto const& fd) {
            using FD = std::remove_cvref_t<decltype(fd)>;
            if constexpr (!FD::flattened) {
                if (error)
                    return;
                // `position` advances for each direct field, `index` for each element consumed, so
                // they part once the array runs out. For fields a, b with `Default` and required
                // c, the array `[1]` fills a, passes b at 1 and reports length 2 at c.
                auto const declared = position++;
                if (index >= items.size()) {
                    if (array_may_stop_early<T>() || fd.options.missing == Missing::Default)
                        return;
                    // Names the declared place of the first required field the array lacks.
                    error = invalid_length(ctx, array.end(), declared, description);
                    return;
                }
                error = read_field(out, fd, items[index++], ctx);
            }
        };
        (one(f), ...);
        (void)one;
    },
        Describe<T>::fields);
    if (error)
        return error;
    // With `first` 1 and two fields, an array of 5 is too long: the length errors give 4, the tag
    // not counted, and `items[3]` is the first extra element.
    if (items.size() > first + count) {
        // `content` is tested before the position case, because a tagged enum's array form sets it
        // without setting a pin.
        if (ctx.content)
            return invalid_length(ctx, array.end(), items.size() - first, fmt::format("{} elements in sequence", count));
        if (ctx.positions && ctx.pin == NoPos)
            return error_at(ctx, items[first + count].start() + 1, "trailing characters");
        return invalid_length(ctx, array.end(), items.size() - first, "fewer elements in array");
    }
    return std::nullopt;
}

template<typename T>
ReadResult<T> read_record(Value const& v, ReadContext const& ctx)
{
    // The initial values given here are what `Missing::Default`, `null_is_default` and absent
    // optionals fall back on, so `T` must be default-constructible.
    T out {};
    if (v.is_object()) {
        Pool pool;
        pool.reserve(v.as_object().size());
        for (auto const& m : v.as_object())
            pool.push_back(&m);
        if (auto error = take_members<T>(out, pool, v.end(), ctx))
            return std::unexpected(std::move(*error));
        if constexpr (deny_unknown<T>()) {
            // The flattened parts have taken their keys by now, so a leftover is unknown to the
            // whole record, and the front one comes first in the object. The list given to the
            // error holds the direct keys, without those of flattened parts.
            if (!pool.empty()) {
                constexpr auto keys = direct_keys<T>();
                return std::unexpected(unknown_field(ctx, *pool.front(), keys));
            }
        }
        return out;
    }
    // With a flattened part there is no array form, and an array falls through to the wrong-type
    // error below.
    if constexpr (!has_flatten<T>()) {
        if (v.is_array()) {
            auto description = struct_description(Describe<T>::name, direct_keys<T>().size());
            if (auto error = read_array_fields<T>(out, v.as_array(), 0, v, description, ctx))
                return std::unexpected(std::move(*error));
            return out;
        }
    }
    return std::unexpected(invalid_type(ctx, v, std::string("struct ").append(Describe<T>::name)));
}

// Writes members without the surrounding braces, so that flattened parts and the tag land in the
// caller's object. The caller must have an object open; the keys come out in declared order.
template<typename T>
void write_fields(T const& v, Writer& w)
{
    std::apply([&](auto const&... f) {
        auto one = [&](auto const& fd) {
            using FD = std::remove_cvref_t<decltype(fd)>;
            using M = typename FD::Type;
            if constexpr (FD::flattened) {
                write_fields<M>(v.*fd.member, w);
            } else {
                if (omitted(v.*fd.member, fd.options.omit))
                    return;
                w.key(fd.key);
                Codec<M>::write(v.*fd.member, w);
            }
        };
        (one(f), ...);
        (void)one;
    },
        Describe<T>::fields);
}

// Goes by size and sign, not by type name, so `long long` and an 8-byte `long` are both `i64`.
template<typename I>
constexpr std::string_view integer_name()
{
    if constexpr (std::is_signed_v<I>) {
        if constexpr (sizeof(I) == 1)
            return "i8";
        else if constexpr (sizeof(I) == 2)
            return "i16";
        else if constexpr (sizeof(I) == 4)
            return "i32";
        else
            return "i64";
    } else {
        if constexpr (sizeof(I) == 1)
            return "u8";
        else if constexpr (sizeof(I) == 2)
            return "u16";
        else if constexpr (sizeof(I) == 4)
            return "u32";
        else
            return "u64";
    }
}

ReadResult<Value> read_generic(Value const& v, ReadContext const& ctx);

}

template<RecordType T>
struct Codec<T> {
    static void write(T const& v, Writer& w)
    {
        w.begin_object();
        detail::write_fields(v, w);
        w.end_object();
    }
    static ReadResult<T> read(Value const& v, ReadContext const& ctx) { return detail::read_record<T>(v, ctx); }
};

template<UnitEnumType E>
struct Codec<E> {
    static constexpr auto word_list()
    {
        constexpr auto& words = Describe<E>::words;
        std::array<std::string_view, words.size()> out {};
        for (std::size_t i = 0; i < words.size(); ++i)
            out[i] = words[i].word;
        return out;
    }

    // A value with no entry gives an empty view, and `write` then emits an empty string.
    static std::string_view word_of(E value)
    {
        for (auto const& w : Describe<E>::words) {
            if (w.value == value)
                return w.word;
        }
        return {};
    }

    static void write(E const& v, Writer& w) { w.string(word_of(v)); }

    static ReadResult<E> from_word(std::string_view text, std::uint32_t offset, ReadContext const& ctx)
    {
        for (auto const& w : Describe<E>::words) {
            if (w.word == text)
                return w.value;
        }
        static constexpr auto words = word_list();
        return std::unexpected(unknown_variant(ctx, offset, text, words));
    }

    static ReadResult<E> read(Value const& v, ReadContext const& ctx)
    {
        // True while reading a text with no pin set. It picks between two styles of error:
        // `expected value` at an offset, or a description of the expected shape.
        bool const from_text = ctx.positions && ctx.pin == NoPos;
        if (v.is_string())
            return from_word(v.as_string(), v.end(), ctx);
        if (v.is_object()) {
            // The one-key object form: {"word": null}.
            auto const& members = v.as_object();
            // An object with two keys is refused here from a generic value but passes on from
            // text, where the first key and its value are checked before the second key counts as
            // an error.
            if (members.empty() || (members.size() > 1 && !from_text)) {
                if (from_text)
                    return std::unexpected(error_at(ctx, v.end(), "expected value"));
                return std::unexpected(invalid_value(ctx, v, "map with a single key"));
            }
            auto r = from_word(members[0].key, members[0].key_end, ctx);
            if (!r)
                return r;
            if (!members[0].value.is_null())
                return std::unexpected(invalid_type(ctx, members[0].value, "unit"));
            // Several members get this far from text only; `{"running": null, "x": null}` fails at
            // the end of the first `null`.
            if (members.size() > 1)
                return std::unexpected(error_at(ctx, members[0].value.end(), "expected value"));
            return r;
        }
        if (from_text)
            return std::unexpected(error_at(ctx, v.start() + 1, "expected value"));
        return std::unexpected(invalid_type(ctx, v, "string or map"));
    }
};

// The alternative's fields sit beside the tag in one object, so no alternative should declare a
// field under the tag's key: it would be written twice, and on reading the tag is held back,
// leaving that field missing.
template<TaggedEnumType T>
struct Codec<T> {
    static constexpr auto word_list()
    {
        return std::apply([](auto const&... v) { return std::array<std::string_view, sizeof...(v)> { v.word... }; }, Describe<T>::variants);
    }

    static void write(T const& value, Writer& w)
    {
        std::apply([&](auto const&... vd) {
            auto one = [&](auto const& d) {
                using A = typename std::remove_cvref_t<decltype(d)>::Type;
                // `std::get_if` by type compiles only if `A` occurs once in the variant. At most
                // one alternative matches, and a valueless variant writes nothing.
                if (auto const* alt = std::get_if<A>(&value)) {
                    w.begin_object();
                    if constexpr (!detail::tag_after_fields<T>()) {
                        w.key(Describe<T>::tag);
                        w.string(d.word);
                    }
                    detail::write_fields(*alt, w);
                    if constexpr (detail::tag_after_fields<T>()) {
                        w.key(Describe<T>::tag);
                        w.string(d.word);
                    }
                    w.end_object();
                }
            };
            (one(vd), ...);
        },
            Describe<T>::variants);
    }

    static ReadResult<T> read(Value const& v, ReadContext const& ctx)
    {
        static constexpr auto words = word_list();
        if (v.is_object()) {
            ReadContext inner = ctx;
            // The alternative's members are read after the whole object has been scanned for its
            // tag, with the pin at the object's end unless an outer pin is already set.
            if (inner.pin == NoPos)
                inner.pin = v.end();
            inner.content = true;
            detail::Pool pool;
            Member const* tag = nullptr;
            for (auto const& m : v.as_object()) {
                if (m.key != Describe<T>::tag) {
                    pool.push_back(&m);
                    continue;
                }
                if (tag)
                    return std::unexpected(duplicate_field(ctx, m));
                tag = &m;
            }
            if (!tag)
                return std::unexpected(missing_field(inner, v.end(), Describe<T>::tag));
            if (!tag->value.is_string())
                return std::unexpected(invalid_type(inner, tag->value, "variant identifier"));
            // Empty until a word matches, so after the fold an empty `result` means an unknown
            // tag, while a held error comes from the matched alternative.
            std::optional<ReadResult<T>> result;
            std::apply([&](auto const&... vd) {
                auto one = [&](auto const& d) {
                    using A = typename std::remove_cvref_t<decltype(d)>::Type;
                    if (result || d.word != tag->value.as_string())
                        return;
                    A alt {};
                    if (auto error = detail::take_members<A>(alt, pool, v.end(), inner))
                        result = std::unexpected(std::move(*error));
                    else
                        result = T { std::move(alt) };
                };
                (one(vd), ...);
            },
                Describe<T>::variants);
            if (!result)
                return std::unexpected(unknown_variant(inner, v.end(), tag->value.as_string(), words));
            return std::move(*result);
        }
        // The array form puts the tag first and the fields after it: `["reply", 1, 2]` reads 1 and
        // 2 into the first two direct fields.
        if (v.is_array()) {
            auto const& items = v.as_array();
            if (items.empty())
                return std::unexpected(missing_field(ctx, v.end(), Describe<T>::tag));
            ReadContext inner = ctx;
            // Adds no pin, unlike the object form, so enums inside the elements can still report
            // as from text; the mark changes the wording for surplus elements.
            inner.content = true;
            if (!items[0].is_string())
                return std::unexpected(invalid_type(ctx, items[0], "variant identifier"));
            std::optional<ReadResult<T>> result;
            std::apply([&](auto const&... vd) {
                auto one = [&](auto const& d) {
                    using A = typename std::remove_cvref_t<decltype(d)>::Type;
                    if (result || d.word != items[0].as_string())
                        return;
                    A alt {};
                    // Counts direct fields without the tag, in step with the lengths that
                    // `read_array_fields` reports when it starts at element 1.
                    auto description = detail::struct_description(
                        std::string("variant ").append(Describe<T>::name).append("::").append(d.name), detail::direct_keys<A>().size());
                    if (auto error = detail::read_array_fields<A>(alt, items, 1, v, description, inner))
                        result = std::unexpected(std::move(*error));
                    else
                        result = T { std::move(alt) };
                };
                (one(vd), ...);
            },
                Describe<T>::variants);
            if (!result)
                return std::unexpected(unknown_variant(ctx, items[0].end(), items[0].as_string(), words));
            return std::move(*result);
        }
        return std::unexpected(invalid_type(ctx, v, std::string("internally tagged enum ").append(Describe<T>::name)));
    }
};

template<>
struct Codec<std::string> {
    static void write(std::string const& v, Writer& w) { w.string(v); }
    static ReadResult<std::string> read(Value const& v, ReadContext const& ctx)
    {
        if (!v.is_string())
            return std::unexpected(invalid_type(ctx, v, "a string"));
        return v.as_string();
    }
};

template<>
struct Codec<bool> {
    static void write(bool v, Writer& w) { w.boolean(v); }
    static ReadResult<bool> read(Value const& v, ReadContext const& ctx)
    {
        if (!v.is_bool())
            return std::unexpected(invalid_type(ctx, v, "a boolean"));
        return v.as_bool();
    }
};

template<typename I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
struct Codec<I> {
    static void write(I v, Writer& w)
    {
        if constexpr (std::is_signed_v<I>)
            w.i64(std::int64_t(v));
        else
            w.u64(std::uint64_t(v));
    }
    static ReadResult<I> read(Value const& v, ReadContext const& ctx)
    {
        constexpr auto name = detail::integer_name<I>();
        if (v.kind() == Kind::PosInt) {
            // Compared in 64 bits before narrowing, so no value wraps: for `i8`, 127 passes and
            // 200 is an invalid value. The negative side works alike, with -128 passing and -129
            // refused.
            if (v.as_u64() > std::uint64_t(std::numeric_limits<I>::max()))
                return std::unexpected(invalid_value(ctx, v, name));
            return I(v.as_u64());
        }
        if (v.kind() == Kind::NegInt) {
            if constexpr (std::is_unsigned_v<I>) {
                return std::unexpected(invalid_value(ctx, v, name));
            } else {
                if (v.as_i64() < std::int64_t(std::numeric_limits<I>::min()))
                    return std::unexpected(invalid_value(ctx, v, name));
                return I(v.as_i64());
            }
        }
        return std::unexpected(invalid_type(ctx, v, name));
    }
};

template<>
struct Codec<double> {
    static void write(double v, Writer& w) { w.f64(v); }
    static ReadResult<double> read(Value const& v, ReadContext const& ctx)
    {
        if (!v.is_number())
            return std::unexpected(invalid_type(ctx, v, "f64"));
        return v.as_f64();
    }
};

template<>
struct Codec<Value> {
    static void write(Value const& v, Writer& w) { w.value(v); }
    static ReadResult<Value> read(Value const& v, ReadContext const& ctx) { return detail::read_generic(v, ctx); }
};

// `null` stands for absence, so nesting loses a level: a present outer optional around an absent
// inner one writes `null` and reads back as absent outside.
template<typename U>
struct Codec<std::optional<U>> {
    static void write(std::optional<U> const& v, Writer& w)
    {
        if (v)
            Codec<U>::write(*v, w);
        else
            w.null();
    }
    static ReadResult<std::optional<U>> read(Value const& v, ReadContext const& ctx)
    {
        if (v.is_null())
            return std::optional<U> {};
        auto r = Codec<U>::read(v, ctx);
        if (!r)
            return std::unexpected(std::move(r.error()));
        return std::optional<U> { std::move(*r) };
    }
};

template<typename U>
struct Codec<std::vector<U>> {
    static void write(std::vector<U> const& v, Writer& w)
    {
        w.begin_array();
        for (auto const& e : v)
            Codec<U>::write(e, w);
        w.end_array();
    }
    static ReadResult<std::vector<U>> read(Value const& v, ReadContext const& ctx)
    {
        if (!v.is_array())
            return std::unexpected(invalid_type(ctx, v, "a sequence"));
        std::vector<U> out;
        out.reserve(v.as_array().size());
        for (auto const& e : v.as_array()) {
            auto r = Codec<U>::read(e, ctx);
            if (!r)
                return std::unexpected(std::move(r.error()));
            out.push_back(std::move(*r));
        }
        return out;
    }
};

// Keys are data here, so none is unknown or missing; they are written in the order of `std::map`,
// ascending by byte.
template<typename U>
struct Codec<std::map<std::string, U>> {
    static void write(std::map<std::string, U> const& v, Writer& w)
    {
        w.begin_object();
        for (auto const& [k, e] : v) {
            w.key(k);
            Codec<U>::write(e, w);
        }
        w.end_object();
    }
    static ReadResult<std::map<std::string, U>> read(Value const& v, ReadContext const& ctx)
    {
        if (!v.is_object())
            return std::unexpected(invalid_type(ctx, v, "a map"));
        std::map<std::string, U> out;
        for (auto const& m : v.as_object()) {
            auto r = Codec<U>::read(m.value, ctx);
            if (!r)
                return std::unexpected(std::move(r.error()));
            // If the object repeats a key the last value wins, where a record reports a duplicate.
            // The earlier value is still read, so a wrong type in it fails the map.
            out.insert_or_assign(m.key, std::move(*r));
        }
        return out;
    }
};

// Writers.
template<typename T>
std::string to_compact(T const& value)
{
    Writer w(Layout::Compact);
    Codec<T>::write(value, w);
    return w.take();
}

template<typename T>
std::string to_pretty(T const& value)
{
    Writer w(Layout::Pretty);
    Codec<T>::write(value, w);
    return w.take();
}

// A record as a generic value: its keys come out in ascending byte order.
template<typename T>
Value to_value(T const& value)
{
    return *parse_value(to_compact(value), ObjectOrder::Sorted);
}

// Readers. From text the error carries " at line L column C"; from a generic value it carries none.
template<typename T>
Result<T> from_text(std::string_view text)
{
    // `take_members` walks members in this order, so among a record's direct fields the error
    // reported is the earliest in the text.
    auto doc = parse_value(text, ObjectOrder::Document);
    if (!doc)
        return fail(describe_error(doc.error(), text));
    // Turns on the position-dependent branches of the codecs; `describe_error` then needs the same
    // `text` to place the error.
    ReadContext ctx { .positions = true };
    auto r = Codec<T>::read(*doc, ctx);
    if (!r)
        return fail(describe_error(r.error(), text));
    return std::move(*r);
}

// Shares the codecs with `from_text` but sets `positions` to false, and passes on the bare message
// since there is no text to point into.
template<typename T>
Result<T> from_value(Value const& value)
{
    ReadContext ctx { .positions = false };
    auto r = Codec<T>::read(value, ctx);
    if (!r)
        return fail(std::move(r.error().message));
    return std::move(*r);
}

}

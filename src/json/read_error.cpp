/*
 * Builds the errors for JSON that does not fit the type it is read into. Each function words one
 * kind of failure and picks the offset that marks it, such as the end of a value or of a key. They
 * all end in error_at, which alone decides whether that offset is kept, replaced by the context's
 * pin or dropped. String values and unknown names are shortened before they are quoted, while the
 * expected names are written whole.
 */
#include "json/read_error.h"

#include "base/excerpt.h"
#include "base/unicode_text.h"
#include "json/writer.h"

#include <fmt/format.h>

namespace ostley::json {

namespace {

// Quotes a text the way diagnostics of the reader show it: escapes for quotes, backslashes and
// control characters, everything else as it is.
std::string quote_debug(std::string_view s)
{
    std::string out = "\"";
    // Bytes are taken as unsigned so that those of a multi-byte UTF-8 character, 0x80 and up, fail
    // the 0x20 test and are copied unchanged. As signed chars they would be negative and get
    // escaped.
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F)
                out += fmt::format("\\u{{{:x}}}", c);
            else
                out.push_back(char(c));
        }
    }
    out.push_back('"');
    return out;
}

// A float as diagnostics show it: plain digits, never an exponent, with ".0" when it is whole.
std::string float_debug(double d)
{
    // NaN is the one value unequal to itself. It and the infinities are answered first, since they
    // have no digits to expand.
    if (d != d)
        return "NaN";
    if (d == 1.0 / 0.0)
        return "inf";
    if (d == -1.0 / 0.0)
        return "-inf";
    std::string text;
    append_f64(text, d);
    auto e = text.find('e');
    if (e == std::string::npos)
        return text;
    // Expand mantissa and exponent into plain notation.
    bool negative = text[0] == '-';
    std::string mantissa = text.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
    // For a text such as -1.5e20 the mantissa is 1.5, the exponent 20 and the digits 15; the sign
    // is kept apart and put back in front.
    int exponent = std::stoi(text.substr(e + 1));
    std::string digits;
    for (char c : mantissa) {
        if (c != '.')
            digits.push_back(c);
    }
    std::string out = negative ? "-" : "";
    // The point belongs after exponent + 1 digits. Too few digits are filled up with zeros: 15
    // with exponent 20 gets 19 of them and then ".0". With more digits the point goes between
    // them: 1234 with exponent 1 becomes 12.34.
    if (exponent >= 0) {
        out += digits;
        if (int(digits.size()) <= exponent + 1)
            out.append(std::size_t(exponent + 1 - int(digits.size())), '0');
        else
            out.insert(out.size() - (digits.size() - std::size_t(exponent + 1)), ".");
        if (out.find('.') == std::string::npos)
            out += ".0";
    } else {
        // One zero fewer than the exponent's size precedes the digits: 1.5e-7 gives six zeros and
        // then 15, so 0.00000015.
        out += "0.";
        out.append(std::size_t(-exponent - 1), '0');
        out += digits;
    }
    return out;
}

// A name the caller sent, in backticks, cut where it is too long to quote whole.
std::string ticked(std::string_view name)
{
    auto kept = scalar_prefix(name, quoted_value_characters);
    return fmt::format("`{}`{}", kept, cut_mark(name, kept));
}

// The pin wins over any offset handed in, so all errors inside buffered content point at one
// place.
std::uint32_t effective(ReadContext const& ctx, std::uint32_t offset)
{
    return ctx.pin != NoPos ? ctx.pin : offset;
}

}

std::string describe_found(Value const& v)
{
    switch (v.kind()) {
    case Kind::Null:
        return "null";
    case Kind::Bool:
        return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::PosInt:
        return fmt::format("integer `{}`", v.as_u64());
    case Kind::NegInt:
        return fmt::format("integer `{}`", v.as_i64());
    case Kind::Float:
        return fmt::format("floating point `{}`", float_debug(v.as_f64()));
    case Kind::String:
    {
        // The raw text is cut before it is escaped, so the added backslashes do not count toward
        // the limit and no escape is split. The cut mark stands outside the quotes.
        auto text = v.as_string();
        auto kept = scalar_prefix(text, quoted_value_characters);
        return "string " + quote_debug(kept) + cut_mark(text, kept);
    }
    case Kind::Array:
        return "sequence";
    case Kind::Object:
        return "map";
    }
    return "value";
}

std::string expected_one_of(std::span<std::string_view const> words)
{
    // An empty list would give "one of " with nothing after it, so unknown_field answers that case
    // before calling here.
    if (words.size() == 1)
        return fmt::format("`{}`", words[0]);
    if (words.size() == 2)
        return fmt::format("`{}` or `{}`", words[0], words[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += fmt::format("`{}`", words[i]);
    }
    return out;
}

ReadError error_at(ReadContext const& ctx, std::uint32_t offset, std::string message)
{
    ReadError e { std::move(message) };
    auto at = effective(ctx, offset);
    // Without positions, or with NoPos, the offset stays npos and describe_error adds no line and
    // column. Copying NoPos over would make it look like a real offset.
    if (ctx.positions && at != NoPos)
        e.offset = at;
    return e;
}

ReadError invalid_type(ReadContext const& ctx, Value const& found, std::string_view expected)
{
    // The end offset makes the reported column that of the value's last character: in [300] the
    // number ends at offset 4, which is column 4.
    return error_at(ctx, found.end(), fmt::format("invalid type: {}, expected {}", describe_found(found), expected));
}

ReadError invalid_value(ReadContext const& ctx, Value const& found, std::string_view expected)
{
    return error_at(ctx, found.end(), fmt::format("invalid value: {}, expected {}", describe_found(found), expected));
}

ReadError invalid_length(ReadContext const& ctx, std::uint32_t offset, std::size_t length, std::string_view expected)
{
    return error_at(ctx, offset, fmt::format("invalid length {}, expected {}", length, expected));
}

ReadError missing_field(ReadContext const& ctx, std::uint32_t object_end, std::string_view key)
{
    return error_at(ctx, object_end, fmt::format("missing field `{}`", key));
}

ReadError duplicate_field(ReadContext const& ctx, Member const& member)
{
    return error_at(ctx, member.key_end, fmt::format("duplicate field `{}`", member.key));
}

ReadError unknown_field(ReadContext const& ctx, Member const& member, std::span<std::string_view const> keys)
{
    if (keys.empty())
        return error_at(ctx, member.key_end, fmt::format("unknown field {}, there are no fields", ticked(member.key)));
    return error_at(ctx, member.key_end, fmt::format("unknown field {}, expected {}", ticked(member.key), expected_one_of(keys)));
}

ReadError unknown_variant(ReadContext const& ctx, std::uint32_t offset, std::string_view word, std::span<std::string_view const> words)
{
    return error_at(ctx, offset, fmt::format("unknown variant {}, expected {}", ticked(word), expected_one_of(words)));
}

}

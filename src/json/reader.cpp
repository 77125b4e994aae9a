/*
 * Turns JSON text into a Value tree in one pass by recursive descent. parse_any looks at the first
 * byte and hands over to the parser for that kind of value, and arrays and objects call it again
 * for their contents. A single cursor moves forward through the text, while the token functions do
 * the work on strings, numbers and literals. The first failure is stored with its offset, and
 * false travels up through the calls until run returns the error. describe_error then turns the
 * offset into line and column.
 */
#include "json/reader.h"

#include "json/tokens.h"

#include <fmt/format.h>

namespace ostley::json {

namespace {

using tokens::Byte;

// Holds pointers into the caller's text, which must stay alive while run works. One Parser serves
// one run, since the cursor is never put back to the start.
class Parser {
public:
    Parser(std::string_view text, ObjectOrder order)
        : m_begin(reinterpret_cast<Byte const*>(text.data()))
        , m_p(m_begin)
        , m_end(m_begin + text.size())
        , m_sorted(order == ObjectOrder::Sorted)
    {
    }

    std::expected<Value, ReadError> run()
    {
        Value v;
        if (!parse_any(v, 0))
            return std::unexpected(std::move(m_error));
        // White space may follow the value, but anything else is an error, so two values in a row
        // are refused.
        skip_ws();
        if (m_p != m_end) {
            fail_here("trailing characters");
            return std::unexpected(std::move(m_error));
        }
        return v;
    }

private:
    std::uint32_t pos(Byte const* p) const
    {
        // Offsets too large for 32 bits are held at NoPos - 1, so a real position is never taken
        // for "no position". The offsets of syntax errors do not pass through here and keep their
        // full size.
        auto off = std::size_t(p - m_begin);
        return off >= NoPos ? NoPos - 1 : std::uint32_t(off);
    }

    // An error at the character under the cursor (counted as read), or at the end of input.
    bool fail_here(char const* message)
    {
        // In [1 x] the x has index 3, so the offset is 4, which describe_error shows as column 4.
        return fail_at(m_p < m_end ? m_p + 1 : m_end, message);
    }

    bool fail_at(Byte const* after, char const* message)
    {
        m_error.message = message;
        m_error.offset = std::size_t(after - m_begin);
        return false;
    }

    void skip_ws() { m_p = tokens::skip_ws(m_p, m_end); }

    bool parse_any(Value& out, int depth)
    {
        skip_ws();
        if (m_p == m_end)
            return fail_here("EOF while parsing a value");
        auto start = m_p;
        switch (*m_p) {
        case '{':
            if (!parse_object(out, depth + 1))
                return false;
            break;
        case '[':
            if (!parse_array(out, depth + 1))
                return false;
            break;
        case '"':
            // The string node is made first so that the text is decoded straight into it.
            out = Value(std::string());
            if (!parse_string(out.as_string()))
                return false;
            break;
        case 't':
            if (!parse_ident("true"))
                return false;
            out = Value(true);
            break;
        case 'f':
            if (!parse_ident("false"))
                return false;
            out = Value(false);
            break;
        case 'n':
            if (!parse_ident("null"))
                return false;
            out = Value();
            break;
        default:
            // Only a minus sign or a digit starts a number, so +1 and .5 end as "expected value".
            if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9')) {
                if (!parse_number(out))
                    return false;
                break;
            }
            return fail_here("expected value");
        }
        // Set last, because the branches above assign a new value to out and the end is known only
        // now. The span runs from the first byte to just past the last, without surrounding white
        // space.
        out.set_span(pos(start), pos(m_p));
        return true;
    }

    // Takes a token's outcome: moves past it, or notes its failure.
    template<typename T>
    bool took(tokens::Read<T> const& read)
    {
        if (!read)
            return fail_at(read.error().after, read.error().message);
        return true;
    }

    bool parse_ident(std::string_view word)
    {
        auto read = tokens::read_literal(m_p, m_end, word);
        if (!took(read))
            return false;
        m_p = *read;
        return true;
    }

    bool parse_number(Value& out)
    {
        auto span = tokens::scan_number(m_p, m_end);
        if (!took(span))
            return false;
        // Scanning finds where the number ends, and number_value then converts it, which can fail
        // on its own. Moving the cursor in between does no harm, as that error brings its own
        // position.
        m_p = span->end;
        auto value = tokens::number_value(*span, m_end);
        if (!took(value))
            return false;
        out = std::move(*value);
        return true;
    }

    bool parse_string(std::string& out)
    {
        auto read = tokens::read_string(m_p, m_end, out);
        if (!took(read))
            return false;
        m_p = *read;
        return true;
    }

    bool parse_array(Value& out, int depth)
    {
        // The outermost container has depth 1, so max_depth levels may nest and the next opening
        // bracket is refused. This bounds the recursion, and with it the stack that nested input
        // can use.
        if (depth > tokens::max_depth)
            return fail_here("recursion limit exceeded");
        ++m_p;
        Array items;
        skip_ws();
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
            out = Value(std::move(items));
            return true;
        }
        for (;;) {
            // Reached with no input left after "[" or after a comma, so "[1," is reported as an
            // unfinished list and not as a missing value.
            if (m_p == m_end)
                return fail_here("EOF while parsing a list");
            items.emplace_back();
            if (!parse_any(items.back(), depth))
                return false;
            skip_ws();
            if (m_p == m_end)
                return fail_here("EOF while parsing a list");
            if (*m_p == ']') {
                ++m_p;
                break;
            }
            if (*m_p != ',')
                return fail_here("expected `,` or `]`");
            ++m_p;
            skip_ws();
            // Checked here because the loop would otherwise hand the bracket to parse_any, which
            // would only say "expected value".
            if (m_p < m_end && *m_p == ']')
                return fail_here("trailing comma");
        }
        out = Value(std::move(items));
        return true;
    }

    bool parse_object(Value& out, int depth)
    {
        if (depth > tokens::max_depth)
            return fail_here("recursion limit exceeded");
        ++m_p;
        Object members;
        skip_ws();
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            out = Value::from_document_object(std::move(members));
            return true;
        }
        for (;;) {
            if (m_p == m_end)
                return fail_here("EOF while parsing an object");
            if (*m_p != '"')
                return fail_here("key must be a string");
            // The reference stays valid while the value is parsed, because nested objects fill
            // their own list and this one grows only on the next round.
            Member& member = members.emplace_back();
            if (!parse_string(member.key))
                return false;
            // Taken right after the closing quote, before white space and colon: in {"a":1} it is
            // 4. Errors about duplicate or unknown fields point here.
            member.key_end = pos(m_p);
            skip_ws();
            if (m_p == m_end)
                return fail_here("EOF while parsing an object");
            if (*m_p != ':')
                return fail_here("expected `:`");
            ++m_p;
            if (!parse_any(member.value, depth))
                return false;
            skip_ws();
            if (m_p == m_end)
                return fail_here("EOF while parsing an object");
            if (*m_p == '}') {
                ++m_p;
                break;
            }
            if (*m_p != ',')
                return fail_here("expected `,` or `}`");
            ++m_p;
            skip_ws();
            if (m_p < m_end && *m_p == '}')
                return fail_here("trailing comma");
        }
        // Sorting waits until all members are read, since a later repeat of a key may still come.
        // In document order the repeats stay, so the record reader can see them.
        if (m_sorted)
            sort_members(members);
        out = Value::from_document_object(std::move(members));
        return true;
    }

    Byte const* m_begin;
    Byte const* m_p;
    Byte const* m_end;
    bool m_sorted;
    ReadError m_error;
};

}

std::expected<Value, ReadError> parse_value(std::string_view text, ObjectOrder order)
{
    return Parser(text, order).run();
}

std::string describe_error(ReadError const& error, std::string_view text)
{
    if (error.offset == std::string_view::npos)
        return error.message;
    // The offset is held to the text's length so that the loop never reads past its end.
    auto consumed = std::min(error.offset, text.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < consumed; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return fmt::format("{} at line {} column {}", error.message, line, consumed - line_start);
}

Result<Value> parse(std::string_view text)
{
    auto v = parse_value(text, ObjectOrder::Sorted);
    // The position is resolved here, while the text is at hand, so the caller gets a finished
    // message.
    if (!v)
        return fail(describe_error(v.error(), text));
    return std::move(*v);
}

}

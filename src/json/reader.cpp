#include "json/reader.h"

#include "base/ascii.h"
#include "base/utf8.h"

#include <charconv>
#include <cstring>
#include <fmt/format.h>

namespace ostley::json {

namespace {

constexpr int max_depth = 127;

bool is_ws(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void append_utf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

class Parser {
public:
    Parser(std::string_view text, ObjectOrder order)
        : m_begin(reinterpret_cast<unsigned char const*>(text.data()))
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
        skip_ws();
        if (m_p != m_end) {
            fail_here("trailing characters");
            return std::unexpected(std::move(m_error));
        }
        return v;
    }

private:
    std::uint32_t pos(unsigned char const* p) const
    {
        auto off = std::size_t(p - m_begin);
        return off >= NoPos ? NoPos - 1 : std::uint32_t(off);
    }

    // An error at the character under the cursor (counted as read), or at the end of input.
    bool fail_here(char const* message)
    {
        return fail_at(m_p < m_end ? m_p + 1 : m_end, message);
    }

    bool fail_at(unsigned char const* after, char const* message)
    {
        m_error.message = message;
        m_error.offset = std::size_t(after - m_begin);
        return false;
    }

    void skip_ws()
    {
        while (m_p < m_end && is_ws(*m_p))
            ++m_p;
    }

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
            if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9')) {
                if (!parse_number(out))
                    return false;
                break;
            }
            return fail_here("expected value");
        }
        out.set_span(pos(start), pos(m_p));
        return true;
    }

    bool parse_ident(char const* word)
    {
        ++m_p;
        for (char const* w = word + 1; *w; ++w) {
            if (m_p == m_end)
                return fail_here("EOF while parsing a value");
            if (*m_p != static_cast<unsigned char>(*w))
                return fail_here("expected ident");
            ++m_p;
        }
        return true;
    }

    bool parse_number(Value& out)
    {
        auto start = m_p;
        bool negative = *m_p == '-';
        if (negative)
            ++m_p;
        if (m_p == m_end)
            return fail_here("EOF while parsing a value");
        if (*m_p == '0') {
            ++m_p;
            if (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                return fail_here("invalid number");
        } else if (*m_p >= '1' && *m_p <= '9') {
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
        } else {
            return fail_here("invalid number");
        }
        auto int_end = m_p;
        bool is_float = false;
        if (m_p < m_end && *m_p == '.') {
            is_float = true;
            ++m_p;
            if (m_p == m_end || !(*m_p >= '0' && *m_p <= '9'))
                return fail_here(m_p == m_end ? "EOF while parsing a value" : "invalid number");
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            is_float = true;
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (m_p == m_end || !(*m_p >= '0' && *m_p <= '9'))
                return fail_here(m_p == m_end ? "EOF while parsing a value" : "invalid number");
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
        }
        auto first = reinterpret_cast<char const*>(start);
        auto last = reinterpret_cast<char const*>(m_p);
        if (!is_float) {
            auto digits = reinterpret_cast<char const*>(negative ? start + 1 : start);
            std::uint64_t magnitude = 0;
            auto [ptr, ec] = std::from_chars(digits, reinterpret_cast<char const*>(int_end), magnitude);
            (void)ptr;
            if (ec == std::errc()) {
                if (!negative) {
                    out = Value(std::uint64_t(magnitude));
                    return true;
                }
                // "-0" and magnitudes past i64 become floats, like the widely used readers do.
                if (magnitude != 0 && magnitude <= std::uint64_t(INT64_MAX) + 1) {
                    out = Value(std::int64_t(0 - magnitude));
                    return true;
                }
            }
            // Too wide for an integer: it becomes a float, as other JSON readers do.
        }
        double d = 0;
        auto [ptr, ec] = std::from_chars(first, last, d);
        (void)ptr;
        if (ec == std::errc::result_out_of_range) {
            if (overflows(start, m_p))
                return fail_at(m_p, "number out of range");
            d = negative ? -0.0 : 0.0;
        } else if (ec != std::errc()) {
            return fail_here("invalid number");
        }
        out = Value(d);
        return true;
    }

    // Whether an out-of-range number is too large (rather than too small) for a double.
    static bool overflows(unsigned char const* p, unsigned char const* end)
    {
        if (*p == '-')
            ++p;
        long long exponent = -1;
        bool leading = true;
        bool in_fraction = false;
        long long fraction_zeros = 0;
        for (; p < end && *p != 'e' && *p != 'E'; ++p) {
            if (*p == '.') {
                in_fraction = true;
                continue;
            }
            if (leading && *p == '0') {
                if (in_fraction)
                    ++fraction_zeros;
                continue;
            }
            if (leading) {
                leading = false;
                if (in_fraction)
                    exponent = -fraction_zeros - 1;
                else
                    exponent = 0;
                continue;
            }
            if (!in_fraction)
                ++exponent;
        }
        long long e = 0;
        if (p < end) {
            ++p;
            bool neg = false;
            if (*p == '+' || *p == '-')
                neg = *p++ == '-';
            for (; p < end; ++p) {
                if (e < 1'000'000'000)
                    e = e * 10 + (*p - '0');
            }
            if (neg)
                e = -e;
        }
        return exponent + e > 0;
    }

    bool parse_hex4(std::uint32_t& out)
    {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            if (m_p == m_end)
                return fail_here("EOF while parsing a string");
            int h = hex_value(*m_p);
            if (h < 0)
                return fail_here("invalid escape");
            out = (out << 4) | std::uint32_t(h);
            ++m_p;
        }
        return true;
    }

    bool parse_string(std::string& out)
    {
        ++m_p; // the opening quote
        for (;;) {
            auto run = m_p;
            while (m_p < m_end && *m_p >= 0x20 && *m_p != '"' && *m_p != '\\' && *m_p < 0x80)
                ++m_p;
            out.append(reinterpret_cast<char const*>(run), std::size_t(m_p - run));
            if (m_p == m_end)
                return fail_here("EOF while parsing a string");
            unsigned char c = *m_p;
            if (c == '"') {
                ++m_p;
                return true;
            }
            if (c < 0x20)
                return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
            if (c >= 0x80) {
                auto n = utf8_sequence_at(m_p, m_end);
                if (n == 0)
                    return fail_here("invalid unicode code point");
                out.append(reinterpret_cast<char const*>(m_p), n);
                m_p += n;
                continue;
            }
            // A backslash.
            ++m_p;
            if (m_p == m_end)
                return fail_here("EOF while parsing a string");
            switch (*m_p++) {
            case '"':
                out.push_back('"');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case '/':
                out.push_back('/');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u': {
                std::uint32_t n1;
                if (!parse_hex4(n1))
                    return false;
                if (n1 >= 0xDC00 && n1 <= 0xDFFF)
                    return fail_at(m_p, "lone leading surrogate in hex escape");
                if (n1 >= 0xD800 && n1 <= 0xDBFF) {
                    if (m_p == m_end)
                        return fail_here("EOF while parsing a string");
                    if (*m_p != '\\')
                        return fail_here("unexpected end of hex escape");
                    ++m_p;
                    if (m_p == m_end)
                        return fail_here("EOF while parsing a string");
                    if (*m_p != 'u')
                        return fail_here("unexpected end of hex escape");
                    ++m_p;
                    std::uint32_t n2;
                    if (!parse_hex4(n2))
                        return false;
                    if (n2 < 0xDC00 || n2 > 0xDFFF)
                        return fail_at(m_p, "lone leading surrogate in hex escape");
                    append_utf8(out, (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
                } else {
                    append_utf8(out, n1);
                }
                break;
            }
            default:
                return fail_at(m_p, "invalid escape");
            }
        }
    }

    bool parse_array(Value& out, int depth)
    {
        if (depth > max_depth)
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
            if (m_p < m_end && *m_p == ']')
                return fail_here("trailing comma");
        }
        out = Value(std::move(items));
        return true;
    }

    bool parse_object(Value& out, int depth)
    {
        if (depth > max_depth)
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
            Member& member = members.emplace_back();
            if (!parse_string(member.key))
                return false;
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
        if (m_sorted)
            sort_members(members);
        out = Value::from_document_object(std::move(members));
        return true;
    }

    unsigned char const* m_begin;
    unsigned char const* m_p;
    unsigned char const* m_end;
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
    if (!v)
        return fail(describe_error(v.error(), text));
    return std::move(*v);
}

}

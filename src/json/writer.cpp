/*
 * Turns values into JSON text, appending to one output string. Values pass through before_value,
 * which adds the comma and line break an array element needs; key does the same for an object
 * member and tells the next before_value to add nothing. A stack of counts, one per open
 * container, decides on commas and gives the indent depth, so begin and end calls must pair up and
 * a key must be followed by one value. Separate routines escape strings, format doubles and
 * rewrite finished text as ASCII.
 */
#include "json/writer.h"

#include "json/value.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ostley::json {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

bool needs_escape(unsigned char c)
{
    return c < 0x20 || c == '"' || c == '\\';
}

// One UTF-16 code unit as its escape: a backslash, "u" and four hex digits.
void append_unit_escape(std::string& out, std::uint32_t unit)
{
    out.append("\\u");
    for (int shift = 12; shift >= 0; shift -= 4)
        out.push_back(hex_digits[(unit >> shift) & 0xF]);
}

}

void append_escaped(std::string& out, std::string_view s)
{
    // Most strings (names, paths, titles) hold nothing to escape: they are crossed eight bytes at a
    // time and copied in runs. Each test marks the lowest byte it is true of exactly (a borrow only
    // carries upwards), and so does their union.
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    // Sets the top bit of a byte smaller than n. Masking with ~w leaves out bytes from 0x80 up, so
    // UTF-8 text is copied unescaped. After the XOR a wanted character becomes zero, which is the
    // one value below 1.
    auto below = [](std::uint64_t w, std::uint64_t n) { return (w - ones * n) & ~w & highs; };
    auto marks = [&](std::uint64_t w) { return below(w, 0x20) | below(w ^ (ones * '"'), 1) | below(w ^ (ones * '\\'), 1); };
    out.push_back('"');
    char const* p = s.data();
    char const* const end = p + s.size();
    // Start of the text passed over but not yet copied; it is flushed before an escape and once
    // more at the end.
    char const* run = p;
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            auto found = marks(w);
            if (!found) {
                p += 8;
                continue;
            }
            // On a little-endian machine the lowest marked byte is the first in the text. A quote
            // at index 2 sets bit 23, and 23 / 8 steps p by 2, right onto it.
            p += std::countr_zero(found) / 8;
        } else if (!needs_escape(static_cast<unsigned char>(*p))) {
            ++p;
            continue;
        }
        auto c = static_cast<unsigned char>(*p);
        out.append(run, std::size_t(p - run));
        run = ++p;
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case 0x08:
            out.append("\\b");
            break;
        case 0x09:
            out.append("\\t");
            break;
        case 0x0A:
            out.append("\\n");
            break;
        case 0x0C:
            out.append("\\f");
            break;
        case 0x0D:
            out.append("\\r");
            break;
        default:
            append_unit_escape(out, c);
        }
    }
    out.append(run, std::size_t(end - run));
    out.push_back('"');
}

std::string ascii_only(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            out.push_back(char(lead));
            ++i;
            continue;
        }
        std::size_t const length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // The mask drops the length bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four.
        std::uint32_t c = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += length;
        if (c >= 0x10000) {
            c -= 0x10000;
            append_unit_escape(out, 0xD800 + (c >> 10));
            append_unit_escape(out, 0xDC00 + (c & 0x3FF));
        } else
            append_unit_escape(out, c);
    }
    return out;
}

// Takes the digits and the decimal exponent from to_chars, then places the point itself. The
// fraction or exponent it writes makes the number read back as a float, not an integer.
void append_f64(std::string& out, double d)
{
    if (!std::isfinite(d)) {
        out.append("null");
        return;
    }
    // Shortest round-trip digits in scientific form: "-d.ddde±XX".
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    (void)ec;
    std::string_view sci(buf, std::size_t(end - buf));
    bool negative = false;
    if (!sci.empty() && sci[0] == '-') {
        negative = true;
        sci.remove_prefix(1);
    }
    auto e_at = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_at)) {
        if (c != '.')
            digits.push_back(c);
    }
    int exponent = 0;
    // from_chars accepts a minus sign but not a plus, so the plus is stepped over.
    std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
    if (negative)
        out.push_back('-');
    // Comes after the sign is written, so negative zero gives "-0.0".
    if (d == 0.0) {
        out.append("0.0");
        return;
    }
    if (exponent >= -5 && exponent <= 15) {
        if (exponent < 0) {
            out.append("0.");
            // 1.5e-05 has exponent -5 and digits "15": four zeros follow the point, giving
            // 0.000015.
            out.append(std::size_t(-exponent - 1), '0');
            out.append(digits);
        } else {
            // With digits "125", exponent 1 leaves two before the point and gives 12.5, while
            // exponent 3 pads to 1250.0.
            std::size_t int_digits = std::size_t(exponent) + 1;
            if (digits.size() <= int_digits) {
                out.append(digits);
                out.append(int_digits - digits.size(), '0');
                out.append(".0");
            } else {
                out.append(digits, 0, int_digits);
                out.push_back('.');
                out.append(digits, int_digits);
            }
        }
        return;
    }
    out.push_back(digits[0]);
    if (digits.size() > 1) {
        out.push_back('.');
        out.append(digits, 1);
    }
    // The exponent is written without padding: 1e+16 stays so, but 1.5e-07 becomes 1.5e-7.
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    char exp_buf[8];
    auto [exp_end, exp_ec] = std::to_chars(exp_buf, exp_buf + sizeof exp_buf, exponent < 0 ? -exponent : exponent);
    (void)exp_ec;
    out.append(exp_buf, exp_end);
}

void Writer::newline_indent(std::size_t level)
{
    m_out.push_back('\n');
    m_out.append(level * 2, ' ');
}

// Must run before any text of a value, containers included, so that the value is counted in its
// parent.
void Writer::before_value()
{
    // The key has already written the comma and indent and counted the member, so the value
    // follows directly.
    if (m_after_key) {
        m_after_key = false;
        return;
    }
    // An outer value has no container and gets no separator.
    if (m_counts.empty())
        return;
    // An array element.
    if (m_counts.back()++ > 0)
        m_out.push_back(',');
    if (m_pretty)
        newline_indent(m_counts.size());
}

void Writer::null()
{
    before_value();
    m_out.append("null");
}

void Writer::boolean(bool b)
{
    before_value();
    m_out.append(b ? "true" : "false");
}

void Writer::u64(std::uint64_t n)
{
    before_value();
    // The longest 64-bit number takes 20 characters, sign included, so the conversion cannot run
    // out of room.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    (void)ec;
    m_out.append(buf, end);
}

void Writer::i64(std::int64_t n)
{
    before_value();
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    (void)ec;
    m_out.append(buf, end);
}

void Writer::f64(double d)
{
    before_value();
    append_f64(m_out, d);
}

void Writer::string(std::string_view s)
{
    before_value();
    append_escaped(m_out, s);
}

void Writer::begin_object()
{
    before_value();
    m_out.push_back('{');
    // Pushed after before_value, which has to see the parent's count and not this new one.
    m_counts.push_back(0);
}

// Needs an open object, as it reads the top count without a check.
void Writer::key(std::string_view k)
{
    if (m_counts.back()++ > 0)
        m_out.push_back(',');
    if (m_pretty)
        newline_indent(m_counts.size());
    append_escaped(m_out, k);
    m_out.push_back(':');
    if (m_pretty)
        m_out.push_back(' ');
    m_after_key = true;
}

void Writer::end_object()
{
    auto count = m_counts.back();
    // Popped before indenting, so the closing bracket lines up with the line that opened the
    // container. An empty one stays on one line as {}.
    m_counts.pop_back();
    if (m_pretty && count > 0)
        newline_indent(m_counts.size());
    m_out.push_back('}');
}

void Writer::begin_array()
{
    before_value();
    m_out.push_back('[');
    m_counts.push_back(0);
}

// Closing works the same for both containers, so only the final brace is replaced.
void Writer::end_array()
{
    end_object();
    m_out.back() = ']';
}

// Recurses once per nesting level. Members go out in stored order, so a document object keeps its
// order and repeated keys.
void Writer::value(Value const& v)
{
    switch (v.kind()) {
    case Kind::Null:
        null();
        break;
    case Kind::Bool:
        boolean(v.as_bool());
        break;
    case Kind::PosInt:
        u64(v.as_u64());
        break;
    case Kind::NegInt:
        i64(v.as_i64());
        break;
    case Kind::Float:
        f64(v.as_f64());
        break;
    case Kind::String:
        string(v.as_string());
        break;
    case Kind::Array:
        begin_array();
        for (auto const& e : v.as_array())
            value(e);
        end_array();
        break;
    case Kind::Object:
        begin_object();
        for (auto const& m : v.as_object()) {
            key(m.key);
            value(m.value);
        }
        end_object();
        break;
    }
}

std::string write_compact(Value const& v)
{
    Writer w(Layout::Compact);
    w.value(v);
    return w.take();
}

std::string write_pretty(Value const& v)
{
    Writer w(Layout::Pretty);
    w.value(v);
    return w.take();
}

}

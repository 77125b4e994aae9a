#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::json {

class Value;

enum class Layout : std::uint8_t { Compact, Pretty };

// Streams JSON text. Compact writes no whitespace at all; pretty puts every member and element on a
// line of its own, indented two spaces per level, with no line feed after the outer value.
class Writer {
public:
    explicit Writer(Layout layout = Layout::Compact)
        : m_pretty(layout == Layout::Pretty)
    {
    }

    void null();
    void boolean(bool b);
    void u64(std::uint64_t n);
    void i64(std::int64_t n);
    void f64(double d);
    void string(std::string_view s);
    void begin_object();
    void key(std::string_view k);
    void end_object();
    void begin_array();
    void end_array();
    void value(Value const& v);

    std::string const& text() const { return m_out; }
    std::string take() { return std::move(m_out); }

private:
    void before_value();
    void newline_indent(std::size_t level);

    std::string m_out;
    std::vector<std::uint32_t> m_counts; // members or elements written so far, per open container
    bool m_pretty { false };
    bool m_after_key { false };
};

// The shortest text that reads back to `d`: plain notation with a fraction for decimal exponents -5..15,
// else mantissa, `e`, sign and exponent; non-finite values give "null".
void append_f64(std::string& out, double d);
void append_escaped(std::string& out, std::string_view s);
// The same JSON text in ASCII alone: every other character, which can only stand inside a string,
// written as its \u escape (two for one beyond U+FFFF). `utf8` must be valid UTF-8.
std::string ascii_only(std::string_view utf8);

std::string write_compact(Value const& v);
std::string write_pretty(Value const& v);

}

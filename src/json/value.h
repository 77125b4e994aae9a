#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ostley::json {

class Value;
struct Member;

using Array = std::vector<Value>;
using Object = std::vector<Member>;

enum class Kind : std::uint8_t {
    Null,
    Bool,
    PosInt, // an integer >= 0, kept as u64
    NegInt, // an integer < 0, kept as i64
    Float,
    String,
    Array,
    Object,
};

// Byte offsets into the text a value was read from; NoPos when it was built in memory.
inline constexpr std::uint32_t NoPos = UINT32_MAX;

// The generic JSON value. Its objects keep their members in ascending byte order of keys, one member per
// key. The record reader also works on "document" values read from text, whose objects keep the text's
// order and every repeated key, and whose nodes carry their offsets in that text.
class Value {
public:
    Value() = default;
    Value(std::nullptr_t);
    Value(bool b);
    Value(int n);
    Value(long n);
    Value(long long n);
    Value(unsigned n);
    Value(unsigned long n);
    Value(unsigned long long n);
    Value(double d);
    Value(std::string s);
    Value(std::string_view s);
    Value(char const* s);
    Value(Array a);
    // Takes members in any order; the value keeps them sorted, the last of a repeated key winning.
    Value(Object o);

    static Value object();
    static Value array();
    static Value from_document_object(Object o); // keeps the order and repeats as given

    Kind kind() const { return static_cast<Kind>(m_data.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_bool() const { return kind() == Kind::Bool; }
    bool is_number() const { return kind() == Kind::PosInt || kind() == Kind::NegInt || kind() == Kind::Float; }
    bool is_integer() const { return kind() == Kind::PosInt || kind() == Kind::NegInt; }
    bool is_string() const { return kind() == Kind::String; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }

    bool as_bool() const { return std::get<bool>(m_data); }
    std::uint64_t as_u64() const { return std::get<std::uint64_t>(m_data); }
    std::int64_t as_i64() const { return std::get<std::int64_t>(m_data); }
    // Any number as a double.
    double as_f64() const;
    std::string const& as_string() const { return std::get<std::string>(m_data); }
    std::string& as_string() { return std::get<std::string>(m_data); }
    Array const& as_array() const { return std::get<Array>(m_data); }
    Array& as_array() { return std::get<Array>(m_data); }
    Object const& as_object() const { return std::get<Object>(m_data); }

    // Lenient accessors for callers that read a generic value loosely.
    std::string_view string_or(std::string_view fallback) const { return is_string() ? std::string_view(as_string()) : fallback; }
    bool bool_or(bool fallback) const { return is_bool() ? as_bool() : fallback; }
    std::optional<std::int64_t> integer() const;

    // Lookup by key in an object (nullptr when absent or not an object).
    Value const* find(std::string_view key) const;
    Value* find(std::string_view key);
    // Inserts or replaces a member, keeping the order sorted. Turns a null into an object first.
    Value& set(std::string_view key, Value value);
    bool erase(std::string_view key);
    void push_back(Value value); // turns a null into an array first

    // Sorts every object member list (last repeat wins), recursively: a document becomes a generic value.
    void normalize();

    std::uint32_t start() const { return m_start; }
    std::uint32_t end() const { return m_end; }
    void set_span(std::uint32_t start, std::uint32_t end)
    {
        m_start = start;
        m_end = end;
    }

    friend bool operator==(Value const& a, Value const& b);

private:
    template<typename N>
    void set_signed(N n);

    std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> m_data;
    std::uint32_t m_start { NoPos };
    std::uint32_t m_end { NoPos };
};

struct Member {
    std::string key;
    Value value;
    std::uint32_t key_end { NoPos }; // offset just past the key's closing quote, in a document

    friend bool operator==(Member const& a, Member const& b) { return a.key == b.key && a.value == b.value; }
};

// Defined here, where Member is complete: a constructor's clean-up path destroys the whole variant.
template<typename N>
void Value::set_signed(N n)
{
    if (n >= 0)
        m_data = std::uint64_t(n);
    else
        m_data = std::int64_t(n);
}

inline Value::Value(std::nullptr_t) { }
inline Value::Value(bool b)
    : m_data(b)
{
}
inline Value::Value(int n) { set_signed(n); }
inline Value::Value(long n) { set_signed(n); }
inline Value::Value(long long n) { set_signed(n); }
inline Value::Value(unsigned n)
    : m_data(std::uint64_t(n))
{
}
inline Value::Value(unsigned long n)
    : m_data(std::uint64_t(n))
{
}
inline Value::Value(unsigned long long n)
    : m_data(std::uint64_t(n))
{
}
inline Value::Value(double d)
    : m_data(d)
{
}
inline Value::Value(std::string s)
    : m_data(std::move(s))
{
}
inline Value::Value(std::string_view s)
    : m_data(std::string(s))
{
}
inline Value::Value(char const* s)
    : m_data(std::string(s))
{
}
inline Value Value::object() { return Value(Object {}); }
inline Value Value::array() { return Value(Array {}); }
inline Value::Value(Array a)
    : m_data(std::move(a))
{
}

// Sorts members by key, keeping only the last of each repeated key.
void sort_members(Object& members);

}

/*
 * Keeps the object members of a JSON value in order, and looks up, changes and compares values.
 * Building a value from an object sorts the members and drops repeated keys, which lets lookup and
 * insertion use a binary search. A document object skips that step and keeps the text's order
 * until normalize sorts it and the values nested in it.
 */
#include "json/value.h"

#include <algorithm>

namespace ostley::json {

void sort_members(Object& members)
{
    if (members.size() < 2)
        return;
    // Stable, so the last of a run of equal keys is the text's last repeat.
    bool sorted = true;
    // Strict < also fails on equal neighbours, so a list that passes has no repeats and needs no
    // removal step either.
    for (std::size_t i = 1; i < members.size() && sorted; ++i)
        sorted = members[i - 1].key < members[i].key;
    if (sorted)
        return;
    if (members.size() <= 16) {
        for (std::size_t i = 1; i < members.size(); ++i) {
            if (!(members[i].key < members[i - 1].key))
                continue;
            Member moving = std::move(members[i]);
            std::size_t j = i;
            // Strict < stops at an equal key, which keeps repeats in order: b1, c, b2 becomes b1,
            // b2, c.
            for (; j > 0 && moving.key < members[j - 1].key; --j)
                members[j] = std::move(members[j - 1]);
            members[j] = std::move(moving);
        }
    } else {
        std::stable_sort(members.begin(), members.end(), [](Member const& a, Member const& b) { return a.key < b.key; });
    }
    std::size_t out = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        // Only the last of a run is kept: a1, a2, b leaves a2, b.
        if (i + 1 < members.size() && members[i + 1].key == members[i].key)
            continue;
        // A member already in place is left alone, since moving a string onto itself may lose its
        // text.
        if (out != i)
            members[out] = std::move(members[i]);
        ++out;
    }
    members.resize(out);
}

Value::Value(Object o)
{
    sort_members(o);
    m_data = std::move(o);
}

Value Value::from_document_object(Object o)
{
    Value v;
    v.m_data = std::move(o);
    return v;
}

// Integers beyond 2^53 may round: 9007199254740993 gives 9007199254740992. A value that is not a
// number gives 0.
double Value::as_f64() const
{
    switch (kind()) {
    case Kind::PosInt:
        return double(as_u64());
    case Kind::NegInt:
        return double(as_i64());
    case Kind::Float:
        return std::get<double>(m_data);
    default:
        return 0.0;
    }
}

// Floats give nothing, even 1.0, and so do integers above INT64_MAX.
std::optional<std::int64_t> Value::integer() const
{
    if (kind() == Kind::NegInt)
        return as_i64();
    if (kind() == Kind::PosInt && as_u64() <= std::uint64_t(INT64_MAX))
        return std::int64_t(as_u64());
    return std::nullopt;
}

Value const* Value::find(std::string_view key) const
{
    if (!is_object())
        return nullptr;
    auto const& members = as_object();
    auto it = std::lower_bound(members.begin(), members.end(), key, [](Member const& m, std::string_view k) { return m.key < k; });
    if (it != members.end() && it->key == key)
        return &it->value;
    // Documents keep the text's order: fall back to a scan.
    for (auto const& m : members) {
        if (m.key == key)
            return &m.value;
    }
    return nullptr;
}

Value* Value::find(std::string_view key)
{
    return const_cast<Value*>(static_cast<Value const*>(this)->find(key));
}

// The members must already be sorted, or the binary search may miss the key. A value that is
// neither null nor an object throws std::bad_variant_access. A later insertion or removal can
// invalidate the returned reference.
Value& Value::set(std::string_view key, Value value)
{
    if (is_null())
        m_data = Object {};
    auto& members = std::get<Object>(m_data);
    auto it = std::lower_bound(members.begin(), members.end(), key, [](Member const& m, std::string_view k) { return m.key < k; });
    if (it != members.end() && it->key == key) {
        it->value = std::move(value);
        return it->value;
    }
    it = members.insert(it, Member { std::string(key), std::move(value) });
    return it->value;
}

// Scans in order, so it needs no sorting, and removes just the first match.
bool Value::erase(std::string_view key)
{
    if (!is_object())
        return false;
    auto& members = std::get<Object>(m_data);
    auto it = std::find_if(members.begin(), members.end(), [&](Member const& m) { return m.key == key; });
    if (it == members.end())
        return false;
    members.erase(it);
    return true;
}

void Value::push_back(Value value)
{
    if (is_null())
        m_data = Array {};
    std::get<Array>(m_data).push_back(std::move(value));
}

void Value::normalize()
{
    if (is_array()) {
        for (auto& v : as_array())
            v.normalize();
    } else if (is_object()) {
        auto& members = std::get<Object>(m_data);
        for (auto& m : members)
            m.value.normalize();
        sort_members(members);
    }
}

// Offsets are ignored, but member order and number kind count: integer 1 differs from 1.0.
bool operator==(Value const& a, Value const& b)
{
    return a.m_data == b.m_data;
}

}

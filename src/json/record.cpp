/*
 * Words the expected length for array errors and copies generic values, normalizing the copy when
 * the context has positions set.
 */
#include "json/record.h"

#include <fmt/format.h>

namespace ostley::json::detail {

std::string struct_description(std::string_view name, std::size_t count)
{
    return fmt::format("struct {} with {} {}", name, count, count == 1 ? "element" : "elements");
}

ReadResult<Value> read_generic(Value const& v, ReadContext const& ctx)
{
    Value copy = v;
    if (ctx.positions)
        copy.normalize();
    return copy;
}

}

// Feeds arbitrary bytes to the JSON reader, as a generic value and as a record, and checks that
// whatever it accepts is written and read back to the same bytes, and that the skim's check of a
// text's structure and strings accepts exactly what it accepts.
#include "json/json.h"
#include "json/skim.h"

#include <cstdint>
#include <cstdlib>

namespace {

struct Sample {
    std::string name;
    std::optional<std::uint32_t> count;
    std::vector<double> values;
    ostley::json::Value extra;
};

}

template<>
struct ostley::json::Describe<Sample> {
    static constexpr std::string_view name = "Sample";
    static constexpr auto fields = std::tuple {
        field("name", &Sample::name),
        field("count", &Sample::count),
        field("values", &Sample::values, { .missing = Missing::Default }),
        field("extra", &Sample::extra, { .missing = Missing::Default }),
    };
};

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace ostley::json;
    std::string_view text(reinterpret_cast<char const*>(data), size);
    SkimDocument skim;
    if ((skim.parse(text) && skim.readable()) != parse_value(text).has_value())
        std::abort();
    if (auto v = parse(text)) {
        auto compact = write_compact(*v);
        auto again = parse(compact);
        if (!again || write_compact(*again) != compact)
            std::abort();
        auto pretty = write_pretty(*v);
        auto from_pretty = parse(pretty);
        if (!from_pretty || write_compact(*from_pretty) != compact)
            std::abort();
    }
    if (auto r = from_text<Sample>(text)) {
        auto out = to_compact(*r);
        auto back = from_text<Sample>(out);
        if (!back || to_compact(*back) != out)
            std::abort();
    }
    return 0;
}

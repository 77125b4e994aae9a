/*
 * Wraps PCRE2: the constructor compiles a pattern once, and every search goes through find_groups,
 * from which find takes the whole match. The compiled code and match context are only read after
 * construction, while each search makes its own match data, so threads can share one object. A
 * failed compile leaves the code null, which find_groups tests before matching.
 */
#include "platform/regex.h"

// Must precede the include: pcre2.h uses it to map the unsuffixed names to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <string>

namespace ostley::platform {

namespace {

// Enough for any legitimate use of the program's patterns on texts of many kilobytes, small enough
// that a pathological subject gives up quickly.
constexpr std::uint32_t MatchLimit = 1'000'000;

}

// Either pointer may still be null on destruction, after a failed compile or allocation; PCRE2's
// free functions accept that.
struct Regex::Compiled {
    pcre2_code* code { nullptr };
    pcre2_match_context* context { nullptr };

    ~Compiled()
    {
        pcre2_match_context_free(context);
        pcre2_code_free(code);
    }
};

Regex::Regex(std::string_view pattern)
    : m_compiled(std::make_unique<Compiled>())
{
    int error = 0;
    PCRE2_SIZE offset = 0;
    m_compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
        PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &error, &offset, nullptr);
    if (!m_compiled->code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        std::fprintf(stderr, "[ostley] pattern not compiled at %zu: %s\n", std::size_t(offset), reinterpret_cast<char const*>(message));
        return;
    }
    pcre2_jit_compile(m_compiled->code, PCRE2_JIT_COMPLETE); // without JIT the interpreter serves
    m_compiled->context = pcre2_match_context_create(nullptr);
    if (m_compiled->context)
        pcre2_set_match_limit(m_compiled->context, MatchLimit);
}

Regex::~Regex() = default;

std::optional<RegexMatch> Regex::find(std::string_view subject, std::size_t from) const
{
    auto groups = find_groups(subject, from);
    if (!groups)
        return std::nullopt;
    return groups->front();
}

std::optional<std::vector<std::optional<RegexMatch>>> Regex::find_groups(std::string_view subject, std::size_t from) const
{
    // An offset equal to the size is allowed, since an empty match can lie at the very end.
    if (!m_compiled->code || from > subject.size())
        return std::nullopt;
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(m_compiled->code, nullptr);
    if (!data)
        return std::nullopt;
    // The whole subject is passed with an offset rather than cut, so `^`, `\b` and lookbehind
    // still see the text before it. No match, invalid UTF-8 and a reached limit all give a
    // negative result.
    int rc = pcre2_match(m_compiled->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, 0, data,
        m_compiled->context);
    std::optional<std::vector<std::optional<RegexMatch>>> groups;
    if (rc >= 0) {
        PCRE2_SIZE const* ovector = pcre2_get_ovector_pointer(data);
        // This counts the pattern's groups, not those that matched: `(a)|(b)` on "a" gives three
        // elements, the last one empty.
        std::uint32_t count = pcre2_get_ovector_count(data);
        groups.emplace();
        for (std::uint32_t i = 0; i < count; ++i) {
            if (ovector[2 * i] == PCRE2_UNSET)
                groups->push_back(std::nullopt);
            else
                groups->push_back(RegexMatch { std::size_t(ovector[2 * i]), std::size_t(ovector[2 * i + 1]) });
        }
    }
    pcre2_match_data_free(data);
    return groups;
}

bool Regex::valid() const
{
    return m_compiled->code != nullptr;
}

}

#pragma once

// Regular expressions over UTF-8 text: PCRE2 in UTF and Unicode-property mode, so `\b`, `\s`, `\w`
// and `\d` know every script and `(?i)` folds case by Unicode rules. `^` and `$` refer to the whole
// text only (`$` does not stop before a final line feed). Every match runs under a match limit, so a
// pathological text costs a bounded amount of work and simply does not match.
//
// Patterns the program spells out are compiled once per process and shared read-only by all threads:
//
//     static platform::Regex const offer(R"((?i)^(?:want me to)\b)");
//
// A pattern that does not compile is a programming error: it is reported on standard error and
// never matches.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace ostley::platform {

struct RegexMatch {
    std::size_t start { 0 }; // byte offsets into the subject
    std::size_t end { 0 };
};

class Regex {
public:
    explicit Regex(std::string_view pattern);
    ~Regex();
    Regex(Regex const&) = delete;
    Regex& operator=(Regex const&) = delete;

    // The leftmost match at or after byte `from`; none also for text that is not valid UTF-8.
    std::optional<RegexMatch> find(std::string_view subject, std::size_t from = 0) const;
    bool matches_anywhere(std::string_view subject) const { return find(subject).has_value(); }
    // The leftmost match with its groups: element 0 is the whole match, element n group n (none for
    // a group that took no part in the match).
    std::optional<std::vector<std::optional<RegexMatch>>> find_groups(std::string_view subject, std::size_t from = 0) const;
    // False for a pattern that did not compile (a pattern built from user input may not).
    bool valid() const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> m_compiled;
};

}

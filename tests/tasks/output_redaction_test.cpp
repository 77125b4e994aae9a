#include "tasks/output_redaction.h"
#include "tasks/supervisor.h"

#include "support/temp_folder.h"
#include "support/text_files.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ostley;
using namespace ostley::tasks;

namespace {

// The values a child was given: a long key, short ones (one that is a number, one with characters a
// JSON string escapes), one too short to hide, one of several lines and one with a non-ASCII letter.
std::vector<std::string> const values = { "sk_live_abcdef123", "k7q2", "1234", "a\"b\\c", "ab", "line-one-xyz\nline-two-xyz",
    "caf\xc3\xa9-secret" };

struct Case {
    std::string what;
    std::string line;
    std::string redacted;
};

std::vector<Case> const cases = {
    { "a long value anywhere", "token sk_live_abcdef123end", "token [REDACTED]end" },
    { "a long value inside a word too", "xsk_live_abcdef123", "x[REDACTED]" },
    { "a short value as a value of its own", "PIN=k7q2 ok", "PIN=[REDACTED] ok" },
    { "a short value inside a JSON string", R"({"env":{"PIN":"k7q2","n":4}})", R"({"env":{"PIN":"[REDACTED]","n":4}})" },
    { "a short value that is part of a word", "k7q2x xk7q2 k7q2_ \xc3\xa9k7q2", "k7q2x xk7q2 k7q2_ \xc3\xa9k7q2" },
    { "a short number in a JSON line: its strings only", R"({"count":1234,"note":"pin 1234","n":[1234]})",
        R"({"count":1234,"note":"pin [REDACTED]","n":[1234]})" },
    { "a short number on a plain line", "1234 items", "[REDACTED] items" },
    { "a value too short to hide", "ab is two bytes: ab", "ab is two bytes: ab" },
    { "a short value as a JSON string escapes it", R"({"text":"a\"b\\c"})", R"({"text":"[REDACTED]"})" },
    { "a short value after an escape", R"({"text":"first\nk7q2\tk7q2"})", R"({"text":"first\n[REDACTED]\t[REDACTED]"})" },
    { "each line of a value of several", "  line-two-xyz", "  [REDACTED]" },
    { "a value of several lines inside a JSON string", R"({"v":"line-one-xyz\nline-two-xyz"})", R"({"v":"[REDACTED]"})" },
    { "a non-ASCII value as it is", "caf\xc3\xa9-secret", "[REDACTED]" },
    { "a non-ASCII value as \\u escapes", R"({"v":"caf\u00e9-secret"})", R"({"v":"[REDACTED]"})" },
    { "a line with nothing to hide", R"({"type":"text","text":"hello"})", R"({"type":"text","text":"hello"})" },
};

}

TEST(OutputRedaction, TheRedactorHidesEachValueByTheRule)
{
    Redactor redactor(values);
    for (auto const& c : cases)
        EXPECT_EQ(redactor.redact(c.line), c.redacted) << c.what;
    std::string lines;
    std::string expected;
    for (auto const& c : cases) {
        lines += c.line + "\n";
        expected += c.redacted + "\n";
    }
    EXPECT_EQ(redactor.redact(lines), expected) << "several lines at once";
    EXPECT_TRUE(Redactor({ "ab", "" }).empty());
}

// The relay in front of a task's agent applies the same rule to what the agent prints, on both of
// its outputs, and takes on its exit status.
TEST(OutputRedaction, TheRelayInFrontOfAnAgentHidesTheSameAsTheRedactor)
{
    TempFolder temp;
    std::string lines;
    std::string expected;
    for (auto const& c : cases) {
        lines += c.line + "\n";
        expected += c.redacted + "\n";
    }
    write_text(temp.path() / "lines.txt", lines);
    write_text(temp.path() / "print.js",
        "const text = require('fs').readFileSync(process.argv[2]);\n"
        "process.stdout.write(text);\nprocess.stderr.write(text);\nprocess.exitCode = 3;\n");
    auto node = node_command({ { "PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin" } });
    ASSERT_TRUE(node) << node.error().message;
    platform::SpawnSpec spec;
    spec.program = node->first;
    spec.args = { (temp.path() / "print.js").string(), (temp.path() / "lines.txt").string() };
    spec.env = env_entries(node->second);
    auto relayed = under_redaction(spec, values);
    ASSERT_NE(relayed.args, spec.args);
    auto run = platform::run_capture(relayed, {}, std::chrono::seconds(30));
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(run->exit_code, 3);
    EXPECT_EQ(run->out, expected);
    EXPECT_EQ(run->err, expected);
    EXPECT_EQ(under_redaction(spec, { "ab" }).args, spec.args) << "nothing to hide, no relay";
}

#include "tasks/output_redaction.h"
#include "tasks/supervisor.h"

#include "json/json.h"
#include "support/temp_folder.h"
#include "support/text_files.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include <poll.h>
#include <unistd.h>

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
    { "a line that only looks like JSON after a form feed", "\f{\"count\":1234}", "\f{\"count\":[REDACTED]}" },
};

platform::SpawnSpec node_running(std::filesystem::path const& script, std::vector<std::string> args)
{
    auto node = node_command({ { "PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin" } });
    EXPECT_TRUE(node) << node.error().message;
    platform::SpawnSpec spec;
    spec.program = node ? node->first : "node";
    spec.args = { script.string() };
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.env = node ? env_entries(node->second) : std::vector<std::string> {};
    return spec;
}

// The cases' lines `rounds` times in lines.txt and print.js, which prints that file on both outputs
// and ends with `exit_code`; answers what the relay should pass on.
std::string write_printer(std::filesystem::path const& folder, int rounds, int exit_code)
{
    std::string lines;
    std::string expected;
    for (int round = 0; round < rounds; ++round) {
        for (auto const& c : cases) {
            lines += c.line + "\n";
            expected += c.redacted + "\n";
        }
    }
    write_text(folder / "lines.txt", lines);
    write_text(folder / "print.js",
        fmt::format("const text = require('fs').readFileSync(process.argv[2]);\n"
                    "process.stdout.write(text);\nprocess.stderr.write(text);\nprocess.exitCode = {};\n",
            exit_code));
    return expected;
}

// print.js, which writes each of pieces.json's texts to its standard output and waits for a byte
// on its standard input before it writes the next.
void write_piece_printer(std::filesystem::path const& folder, std::vector<std::string> const& pieces)
{
    json::Array list;
    for (auto const& piece : pieces)
        list.push_back(json::Value(piece));
    write_text(folder / "pieces.json", json::write_compact(json::Value(std::move(list))));
    write_text(folder / "print.js",
        "const fs = require('fs');\n"
        "const pieces = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));\n"
        "pieces.forEach((piece, i) => {\n"
        "  if (i > 0) fs.readSync(0, Buffer.alloc(1));\n"
        "  fs.writeSync(1, piece);\n"
        "});\n");
}

// Reads the child's standard output onto `out` until it holds `size` bytes or `wait` passes.
void read_up_to(platform::Child& child, std::string& out, std::size_t size, std::chrono::milliseconds wait)
{
    auto until = std::chrono::steady_clock::now() + wait;
    char buffer[4096];
    while (out.size() < size) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        auto got = platform::read_pipe(child.stdout_pipe(), buffer, sizeof buffer, left);
        if (!got || !*got || **got == 0)
            return;
        out.append(buffer, **got);
    }
}

// Both outputs of a child read together to their ends.
std::pair<std::string, std::string> read_both(platform::Child& child)
{
    std::string out[2];
    pollfd fds[2] = { { child.stdout_pipe().get(), POLLIN, 0 }, { child.stderr_pipe().get(), POLLIN, 0 } };
    char buffer[65536];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (::poll(fds, 2, 30'000) <= 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            auto got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0)
                out[i].append(buffer, static_cast<std::size_t>(got));
            else
                fds[i].fd = -1;
        }
    }
    return { out[0], out[1] };
}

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
    auto expected = write_printer(temp.path(), 1, 3);
    auto spec = node_running(temp.path() / "print.js", { (temp.path() / "lines.txt").string() });
    auto relayed = under_redaction(spec, values);
    ASSERT_NE(relayed.args, spec.args);
    auto run = platform::run_capture(relayed, {}, std::chrono::seconds(30));
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(run->exit_code, 3);
    EXPECT_EQ(run->out, expected);
    EXPECT_EQ(run->err, expected);
    EXPECT_EQ(under_redaction(spec, { "ab" }).args, spec.args) << "nothing to hide, no relay";
}

// A program busy elsewhere reads the relay's outputs late; whatever the agent wrote before it ended
// reaches the program all the same, on both outputs.
TEST(OutputRedaction, TheRelayPassesOnAllTheAgentWroteThoughItsReaderIsLate)
{
    TempFolder temp;
    auto expected = write_printer(temp.path(), 4000, 0);
    auto spawned = platform::spawn(under_redaction(node_running(temp.path() / "print.js", { (temp.path() / "lines.txt").string() }), values));
    ASSERT_TRUE(spawned) << spawned.error().message;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto [out, err] = read_both(*spawned);
    auto status = spawned->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_EQ(err.size(), expected.size());
    EXPECT_TRUE(out == expected) << "standard output differs";
    EXPECT_TRUE(err == expected) << "standard error differs";
}

// An agent that stops in the middle of a line, as a prompt does or as a busy machine makes any writer
// do, has what of the line cannot be part of a hidden value shown at once; the whole line still
// reads as the redactor makes it, however the line was cut.
TEST(OutputRedaction, TheRelayShowsAnUnendedLineOnlyAsFarAsNoValueCanGoOnFromIt)
{
    struct Cut {
        std::string what;
        std::vector<std::string> pieces;
        std::string shown_while_waiting;
    };
    std::vector<Cut> const cuts = {
        { "a prompt", { "Password: ", "k7q2\n" }, "Password: " },
        { "a JSON line cut inside a number", { R"({"count":12)", R"(34,"note":"pin 1234","n":[1234]})" "\n" }, R"({"count":)" },
        { "a long value cut in two", { "token sk_live_ab", "cdef123end\n" }, "token " },
        { "a short value that the next letter makes a word", { "PIN k7q2", "x is a word\n" }, "PIN " },
        { "a JSON line cut after a string, then before a value", { R"({"note":"pin ", "k7)", R"(q2","n":4})" "\n" }, R"({"note":"pin ", ")" },
    };
    Redactor redactor(values);
    for (auto const& cut : cuts) {
        TempFolder temp;
        write_piece_printer(temp.path(), cut.pieces);
        auto spec = under_redaction(node_running(temp.path() / "print.js", { (temp.path() / "pieces.json").string() }), values);
        spec.stdin_mode = platform::Stdio::Pipe;
        auto spawned = platform::spawn(spec);
        ASSERT_TRUE(spawned) << spawned.error().message;
        std::string out;
        for (std::size_t i = 1; i < cut.pieces.size(); ++i) {
            read_up_to(*spawned, out, cut.shown_while_waiting.size(), std::chrono::seconds(10));
            // Anything more would have come within the relay's quiet spell.
            read_up_to(*spawned, out, cut.shown_while_waiting.size() + 1, std::chrono::milliseconds(400));
            EXPECT_EQ(out, cut.shown_while_waiting) << cut.what;
            ASSERT_TRUE(spawned->write_stdin("\n")) << cut.what;
        }
        spawned->close_stdin();
        auto [rest, err] = read_both(*spawned);
        ASSERT_TRUE(spawned->wait()) << cut.what;
        std::string whole;
        for (auto const& piece : cut.pieces)
            whole += piece;
        EXPECT_EQ(out + rest, redactor.redact(whole)) << cut.what;
        EXPECT_EQ(err, "") << cut.what;
    }
}

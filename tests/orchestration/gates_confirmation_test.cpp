/*
 * Tests that commands named in a project's gates.json are held back until the user confirms that
 * file's contents. Calls go by name through the dispatcher to a headless shell, with HOME pointed
 * at a temporary folder so that the store of confirmations starts empty. A confirmation is tied to
 * the SHA-256 of the file's bytes: the tests ask for the hash, confirm it, run commands, then
 * change the file and see them held back again. The commands really run, so their output is part
 * of what is compared.
 */
#include "commands/dispatcher.h"
#include "commands/headless_shell.h"
#include "app/startup.h"
#include "files.h"
#include "orchestration/gates_confirmation.h"
#include "platform/crypto.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "json/reader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::orchestration;
namespace fs = std::filesystem;

namespace {

class GatesConfirmationTest : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running with a shell that was not prepared.
    void SetUp() override { ASSERT_TRUE(app::prepare_headless(shell)); }

    // Folds success and failure into one string, so a test can compare either with a single
    // EXPECT_EQ.
    std::string call(std::string_view name, std::string const& args)
    {
        auto reply = commands::run_now(shell, name, args);
        return reply ? *reply : "error: " + reply.error();
    }

    std::string functional(fs::path const& cwd, std::string_view command)
    {
        // The command is pasted into the JSON unescaped, so it must hold no quotes or backslashes.
        return call("run_functional", fmt::format(R"({{"cwd":"{}","command":"{}"}})", cwd.string(), command));
    }

    std::string confirm(fs::path const& cwd, std::string const& sha256)
    {
        return call("confirm_gates", fmt::format(R"({{"cwd":"{}","sha256":"{}"}})", cwd.string(), sha256));
    }

    // The order of these members matters: home must exist before home_env reads its path, and HOME
    // must be set before the shell is built.
    TempFolder home;
    TempFolder project;
    ScopedEnv home_env { "HOME", home.path().string() };
    commands::HeadlessShell shell;
};

// Besides two good commands this holds a repeated one, a number in place of a command and a bare
// string, to show that odd entries do not spoil the file.
std::string const gates = R"({"gates":[{"id":"lint","kind":"command","command":"echo lint"},)"
                          R"({"id":"functional","command":"echo lint"},{"id":"e2e","command":"echo e2e"},)"
                          R"({"id":"odd","command":7},"loose"]})";

std::string const not_confirmed = "error: E_GATES_UNCONFIRMED: The commands in this project's .nestrel/gates.json "
                                  "have not been confirmed yet. Look them over and confirm them before they run.";

}

TEST(GatesFile, TheCommandsItNames)
{
    // "echo lint" stands under two ids but is listed once, in the place where it first appears.
    EXPECT_EQ(gates_file_commands(gates), (std::vector<std::string> { "echo lint", "echo e2e" }));
    // Text that is empty, broken or of another shape names no commands and raises no error.
    for (auto const* text : { "", "  ", "{not json", "[]", R"({"gates":{}})", R"({"gates":[{"id":"x"}]})" })
        EXPECT_TRUE(gates_file_commands(text).empty()) << text;
}

TEST_F(GatesConfirmationTest, TheFilesCommandsRunOnlyOnceConfirmed)
{
    auto cwd = project.path();
    // Without a gates file, every command runs as before.
    EXPECT_EQ(functional(cwd, "echo lint"), R"([0,"lint\n"])");

    write_file(cwd / ".nestrel/gates.json", gates);
    EXPECT_EQ(functional(cwd, "echo lint"), not_confirmed);
    // Wrapping the command in a shell call does not get it past the check: the script given to "sh
    // -c" is compared with the file too.
    EXPECT_EQ(call("run_gate_argv", fmt::format(R"({{"cwd":"{}","argv":["sh","-c","echo e2e"]}})", cwd.string())),
        not_confirmed);
    // A command the file does not name is the user's own or a built-in gate's.
    EXPECT_EQ(functional(cwd, "echo mine"), R"([0,"mine\n"])");

    auto asked
        = json::from_text<GatesConfirmation>(call("gates_confirmation", fmt::format(R"({{"cwd":"{}"}})", cwd.string())))
              .value();
    EXPECT_EQ(asked.text, gates);
    EXPECT_EQ(asked.sha256, platform::sha256_hex(gates));
    EXPECT_EQ(asked.commands, (std::vector<std::string> { "echo lint", "echo e2e" }));
    EXPECT_FALSE(asked.confirmed);

    // The user confirms what they were shown; a file that changed meanwhile is not confirmed.
    write_file(cwd / ".nestrel/gates.json", gates + " ");
    EXPECT_EQ(confirm(cwd, asked.sha256),
        "error: E_GATES_UNCONFIRMED: .nestrel/gates.json changed while you were "
        "looking at it. Look over its commands again before you confirm them.");
    write_file(cwd / ".nestrel/gates.json", gates);
    EXPECT_EQ(confirm(cwd, asked.sha256), "null");
    EXPECT_EQ(functional(cwd, "echo lint"), R"([0,"lint\n"])");
    EXPECT_TRUE(
        json::from_text<GatesConfirmation>(call("gates_confirmation", fmt::format(R"({{"cwd":"{}"}})", cwd.string())))
            .value()
            .confirmed);

    // A task copy of the project with the same file is confirmed with it; once its agent changes
    // the file, it asks again.
    auto copy = cwd / ".nestrel/worktrees/t1";
    // The copy's file has the same bytes as the project's, so the confirmation made for the
    // project covers it without a second one.
    write_file(copy / ".nestrel/gates.json", gates);
    EXPECT_EQ(functional(copy, "echo e2e"), R"([0,"e2e\n"])");
    write_file(copy / ".nestrel/gates.json", R"({"gates":[{"id":"e2e","kind":"command","command":"echo e2e; id"}]})");
    // The wording differs from not_confirmed because this project has an earlier confirmation,
    // which no longer matches.
    EXPECT_EQ(functional(copy, "echo e2e; id"),
        "error: E_GATES_UNCONFIRMED: This project's .nestrel/gates.json changed since you confirmed its commands. "
        "Look them over and confirm them again before they run.");
    // The project's own file is still confirmed.
    EXPECT_EQ(functional(cwd, "echo e2e"), R"([0,"e2e\n"])");

    auto store = read_file(home.path() / ".nestrel/ostley/confirmed-gates.json");
    // The store is keyed by the project's folder and holds a list of hashes. The task copy added
    // no key of its own.
    EXPECT_EQ(store, fmt::format("{{\n  \"{}\": [\n    \"{}\"\n  ]\n}}", cwd.string(), asked.sha256));
}

TEST_F(GatesConfirmationTest, OnlyTheLastConfirmationsAreKept)
{
    auto cwd = project.path();
    std::vector<std::string> hashes;
    // Three rounds more than are kept. The last round is 22, so rounds 0, 1 and 2 drop out and 3
    // to 22 remain.
    for (std::size_t round = 0; round < confirmed_gates_per_folder + 3; ++round) {
        auto text = fmt::format(R"({{"gates":[{{"id":"g","command":"echo {}"}}]}})", round);
        write_file(cwd / ".nestrel/gates.json", text);
        hashes.push_back(platform::sha256_hex(text));
        ASSERT_EQ(confirm(cwd, hashes.back()), "null");
    }
    // The oldest contents ask again; the newest are still confirmed.
    write_file(cwd / ".nestrel/gates.json", R"({"gates":[{"id":"g","command":"echo 0"}]})");
    // Comparing the position with 0 checks how the message starts. It is the "changed since"
    // message, as the folder still has other confirmations.
    EXPECT_EQ(functional(cwd, "echo 0").find("error: E_GATES_UNCONFIRMED: This project's"), 0u);
    write_file(cwd / ".nestrel/gates.json", R"({"gates":[{"id":"g","command":"echo 22"}]})");
    EXPECT_EQ(functional(cwd, "echo 22"), R"([0,"22\n"])");

    // A store that does not read confirms nothing, and the next confirmation replaces it.
    write_file(home.path() / ".nestrel/ostley/confirmed-gates.json", "{broken");
    EXPECT_EQ(functional(cwd, "echo 22"), not_confirmed);
    // The gates file still holds the text of round 22, so the last hash is the one that matches
    // it.
    EXPECT_EQ(confirm(cwd, hashes.back()), "null");
    EXPECT_EQ(functional(cwd, "echo 22"), R"([0,"22\n"])");
}

// "Save securely" on a keyring that is locked: the keyring opens its unlock window on a display and
// nobody answers it. The save gives up after its limit and says what happened and what to do.
//
// Each test runs on a keyring of its own (the runner starts one per test), so locking it here
// leaves the other tests' keyrings as they are.

#include "signin/credential_commands.h"

#include "fixtures.h"
#include "platform/process.h"

#include <gmock/gmock.h>

#include <chrono>
#include <fmt/format.h>

using namespace ostley;

namespace {

class KeyringPrompt : public ostley::testing::SigninTest { };

std::string run_text(std::vector<std::string> args)
{
    platform::SpawnSpec spec { .program = args.front(), .args = { args.begin() + 1, args.end() }, .env = platform::current_environment() };
    auto run = platform::run_capture(spec, {}, std::chrono::seconds(20));
    return run ? fmt::format("{}:{}{}", run->exit_code, run->out, run->err) : run.error().message;
}

}

TEST_F(KeyringPrompt, ASaveThatWaitsOnAnUnansweredUnlockWindowGivesUpAndSaysWhatToDo)
{
    // A display for the keyring's unlock window, which nobody will answer.
    platform::SpawnSpec xvfb { .program = "Xvfb", .args = { "-displayfd", "1", "-nolisten", "tcp" }, .env = platform::current_environment() };
    xvfb.stdout_mode = platform::Stdio::Pipe;
    xvfb.stderr_mode = platform::Stdio::Null;
    auto display = platform::spawn(xvfb);
    ASSERT_TRUE(display) << display.error().message;
    struct End {
        platform::Child& child;
        ~End()
        {
            child.kill_tree();
            (void)child.wait();
        }
    } end { *display };
    std::string number;
    char buffer[64];
    for (int i = 0; i < 100 && number.find('\n') == std::string::npos; ++i) {
        auto got = platform::read_pipe(display->stdout_pipe(), buffer, sizeof buffer, std::chrono::milliseconds(100));
        if (got && *got && **got > 0)
            number.append(buffer, **got);
    }
    ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb gave no display";
    number.resize(number.find('\n'));
    EXPECT_THAT(run_text({ "gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                    "--method", "org.freedesktop.DBus.UpdateActivationEnvironment", fmt::format("{{'DISPLAY': ':{}'}}", number) }),
        ::testing::StartsWith("0:"));
    EXPECT_THAT(run_text({ "gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
                    "--method", "org.freedesktop.Secret.Service.Lock", "[objectpath '/org/freedesktop/secrets/collection/login']" }),
        ::testing::StartsWith("0:"));

    auto store = platform::secret_service_store(std::chrono::seconds(3));
    signin::use_credential_store(store.get());
    auto started = std::chrono::steady_clock::now();
    auto saved = signin::save_credentials_body("vmr_abcdefghijklmnop", "https://gateway.example.invalid");
    auto waited = std::chrono::steady_clock::now() - started;
    signin::use_credential_store(nullptr);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message,
        "The keyring did not answer within 3 seconds: it is locked and waits for its password, but no unlock window was "
        "answered. Unlock the keyring (log in to the desktop again, or open your passwords app and unlock it), then try again.");
    EXPECT_LT(waited, std::chrono::seconds(15));
}

#include "install_fixture.h"
#include "tools/distribution_packages.h"
#include "tools/scanner_decisions.h"
#include "tools/scanner_install.h"
#include "tools/tool_command.h"
#include "tools/tool_output_records.h"
#include "json/reader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace ostley;
using namespace ostley::tools;
using namespace ostley::tools::testing;

namespace {

std::string read_file(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An install environment that plays back one outcome per candidate program.
struct Playback {
    std::set<std::string> available;
    std::map<std::string, Result<InstallRun>> outcomes; // by program
    std::optional<std::string> version;
    std::set<std::string> packages;
    // Programs in the order they were tried, failed starts included.
    std::vector<std::string> ran;

    // The functions hold this object by pointer, so it has to stay in place while the environment
    // is in use, and what they record is read from it afterwards.
    InstallEnv env()
    {
        InstallEnv env;
        env.is_available = [this](std::string_view program) { return available.contains(std::string(program)); };
        env.run_install_command = [this](InstallCommand const& command) -> Result<InstallRun> {
            ran.push_back(command.front());
            // A program without a scripted outcome throws here, so an install command the case did
            // not foresee cannot go unnoticed.
            return outcomes.at(command.front());
        };
        env.installed_version = [this] { return version; };
        env.has_package = [this](std::string_view package) { return packages.contains(std::string(package)); };
        return env;
    }
};

decision::Skipped skipped(Decision const& decision)
{
    // The check is not fatal and an empty value is returned on a mismatch, so the caller's
    // comparisons still run and std::get does not throw.
    EXPECT_TRUE(std::holds_alternative<decision::Skipped>(decision)) << json::to_compact(decision);
    return std::holds_alternative<decision::Skipped>(decision) ? std::get<decision::Skipped>(decision)
                                                               : decision::Skipped {};
}

std::string const release_words = "download a release from https://github.com/gitleaks/gitleaks/releases, check it "
                                  "against the release's checksums file and put the gitleaks program in ~/.local/bin";

}

TEST(ScannerPlans, CandidatesAndHintsOnLinux)
{
    EXPECT_EQ(
        scanner_install_candidates("gitleaks"), (std::vector<InstallCommand> { { "brew", "install", "gitleaks" } }));
    // The order is the order of trying: pipx first, then pip for the user.
    EXPECT_EQ(scanner_install_candidates("pip-audit"),
        (std::vector<InstallCommand> {
            { "pipx", "install", "pip-audit" }, { "python3", "-m", "pip", "install", "--user", "pip-audit" } }));
    // An unknown tool gives no list, and the match heeds case, so Semgrep is as unknown as trivy.
    EXPECT_FALSE(scanner_install_candidates("trivy"));
    EXPECT_FALSE(scanner_install_candidates("Semgrep"));

    // "sudo apt install" is offered only for a package the distribution has.
    auto none = [](std::string_view) { return false; };
    auto all = [](std::string_view) { return true; };
    EXPECT_EQ(scanner_manual_hint("gitleaks", none), release_words);
    EXPECT_EQ(scanner_manual_hint("gitleaks", all), "sudo apt install gitleaks");
    EXPECT_EQ(scanner_manual_hint("semgrep", none),
        "pipx install semgrep (or in a virtual environment: python3 -m pip install semgrep)");
    // Semgrep's own package is not offered even when the distribution claims to have it; only pipx
    // gets an apt hint.
    EXPECT_EQ(scanner_manual_hint("semgrep", all),
        "pipx install semgrep (pipx itself: sudo apt install pipx; or in a "
        "virtual environment: python3 -m pip install semgrep)");
}

TEST(ScannerPlans, EveryOutcomeIsADecision)
{
    // Wraps an exit code and transcript as a run that did start; a start that failed is scripted
    // with fail() instead.
    auto run = [](std::int32_t code, std::string transcript = {}) -> Result<InstallRun> {
        return InstallRun { code, std::move(transcript) };
    };
    auto hint = "pipx install semgrep (or in a virtual environment: python3 -m pip install semgrep)";
    struct Case {
        char const* what;
        std::string name;
        Playback machine;
        std::string reason;
        std::string enable;
        std::vector<std::string> ran;
    };
    // No case sets a version, so the scanner never counts as running afterwards. When pipx exits
    // with 1 and python3 with 2, the last exit code is reported; a failed start moves on to the
    // next program. An exit code of 0 or a transcript that asks for an administrator ends the
    // attempts, so python3 is not tried.
    Case cases[] = {
        { "no brew", "gitleaks", {}, "Vemra found no per-user installer for gitleaks on this machine (brew)",
            release_words, {} },
        { "no pipx, no python3", "semgrep", {},
            "Vemra found no per-user installer for semgrep on this machine (pipx or python3)", hint, {} },
        { "both fail", "semgrep", { { "pipx", "python3" }, { { "pipx", run(1) }, { "python3", run(2) } } },
            "the per-user install of semgrep failed (exit 2)", hint, { "pipx", "python3" } },
        { "a start error is not the one reported", "semgrep",
            { { "pipx", "python3" },
                { { "pipx", fail("could not start pipx: Permission denied (os error 13)") }, { "python3", run(1) } } },
            "the per-user install of semgrep failed (exit 1)", hint, { "pipx", "python3" } },
        { "installed but not running", "semgrep", { { "pipx", "python3" }, { { "pipx", run(0) } } },
            "the install finished but semgrep still does not run", hint, { "pipx" } },
        { "administrator, in capitals", "semgrep",
            { { "pipx", "python3" }, { { "pipx", run(1, "Needs ADMINISTRATOR rights\n") } } },
            "semgrep needs an admin install", std::string(hint) + " (as an administrator)", { "pipx" } },
        { "Debian's pip refuses --user", "semgrep",
            { { "python3" }, { { "python3", run(1, "error: externally-managed-environment\n") } } },
            "this system's Python takes no per-user installs (externally-managed-environment), so semgrep needs pipx "
            "or a virtual environment",
            hint, { "python3" } },
    };
    // Taken by reference because the run list is filled inside the case's own machine.
    for (auto& c : cases) {
        auto decision = skipped(install_scanner(c.name, c.machine.env(), 42));
        EXPECT_EQ(decision.reason, c.reason) << c.what;
        EXPECT_EQ(decision.enable, c.enable) << c.what;
        EXPECT_EQ(decision.at, 42u) << c.what;
        EXPECT_EQ(c.machine.ran, c.ran) << c.what;
    }

    // The version goes into the decision as the environment gave it, spaces included.
    Playback installed { { "pipx" }, { { "pipx", run(0) } }, " 1.45.0 " };
    EXPECT_EQ(json::to_compact(install_scanner("semgrep", installed.env(), 7)),
        R"({"state":"installed","version":" 1.45.0 ","at":7})");
}

TEST_F(InstallMachine, InstallStreamsEachLineAndRecordsTheDecision)
{
    stand_in("pipx");
    distribution_offers({});
    // This skip is recorded so that the install below has something to replace. Position 0 means
    // that the reply starts with this text; the time in the rest varies.
    ASSERT_EQ(
        call("scanner_skip", R"({"tool":"semgrep"})").value().find(R"({"state":"skipped","reason":"skipped by you",)"),
        0u);

    ScopedEnv mixed("STAND_IN_PIPX", "mixed");
    auto reply = call("scanner_install", R"({"tool":"semgrep"})").value();
    auto decision = json::from_text<Decision>(reply).value();
    ASSERT_TRUE(std::holds_alternative<decision::Installed>(decision)) << reply;
    EXPECT_EQ(std::get<decision::Installed>(decision).version, "1.45.0");

    std::vector<std::string> out_lines;
    std::vector<std::string> err_lines;
    auto events = take_events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().second, R"({"tool":"semgrep","line":"$ pipx install semgrep"})");
    // The first event is the command line itself, checked above, so the loop starts at the second.
    for (std::size_t at = 1; at < events.size(); ++at) {
        EXPECT_EQ(events[at].first, "scanner-install-output");
        // An event names the tool and the line but not the stream. Lines are sorted back by their
        // text, since the two streams may interleave in more than one way while the order within
        // each is fixed.
        auto line = json::from_text<ToolOutputEvent>(events[at].second).value().line;
        (line == "warning: not on PATH" || line.starts_with("bad") || line == "after it" ? err_lines : out_lines)
            .push_back(line);
    }
    // CR LF loses its CR, an empty line is a line, a byte that is not UTF-8 is replaced and the
    // stream is read on, and the last line needs no line feed.
    EXPECT_EQ(
        out_lines, (std::vector<std::string> { "creating virtual environment...", "", "  installed package semgrep" }));
    // The three bytes are U+FFFD in UTF-8, the sign that stands for a byte that could not be
    // decoded.
    EXPECT_EQ(err_lines, (std::vector<std::string> { "warning: not on PATH", "bad \xEF\xBF\xBD byte", "after it" }));

    // The install replaced the earlier skip; the file is the pretty map without a final line feed.
    auto file = read_file(home + "/.nestrel/ostley/scanners.json");
    EXPECT_EQ(file, json::to_pretty(ScannerDecisions { { "semgrep", decision } }));
    EXPECT_TRUE(file.ends_with("}\n}")) << file;
    // The stored decision reads back as the same compact text the install replied with.
    EXPECT_EQ(call("scanner_decisions", "{}").value(), fmt::format(R"({{"semgrep":{}}})", reply));
}

TEST_F(InstallMachine, GitleaksIsAskedForItsVersionWithTheVersionWord)
{
    stand_in("brew");
    distribution_offers({});
    auto reply = call("scanner_install", R"({"tool":"gitleaks"})").value();
    EXPECT_TRUE(reply.starts_with(R"({"state":"installed","version":"8.18.2","at":)")) << reply;
    auto events = take_events();
    // One event for the command line and two for lines of output.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].second, R"({"tool":"gitleaks","line":"$ brew install gitleaks"})");
    EXPECT_EQ(events[1].second, R"({"tool":"gitleaks","line":"==> Downloading gitleaks"})");
}

TEST_F(InstallMachine, OutcomesWithoutAnInstall)
{
    // With pipx on offer the hint can name its apt package, yet pipx is still not installed, so no
    // installer is found.
    distribution_offers({ "pipx" });
    // Nothing that installs for the user: the skip names what was looked for.
    auto none = json::from_text<Decision>(call("scanner_install", R"({"tool":"pip-audit"})").value()).value();
    EXPECT_EQ(
        skipped(none).reason, "Vemra found no per-user installer for pip-audit on this machine (pipx or python3)");
    EXPECT_EQ(skipped(none).enable,
        "pipx install pip-audit (pipx itself: sudo apt install pipx; or in a virtual "
        "environment: python3 -m pip install pip-audit)");
    EXPECT_TRUE(take_events().empty());

    // A python3 that is not Python 3 is no installer.
    program("python3", "[ \"$1\" = --version ] && echo 'Python 2.7.18' && exit 0; exit 1");
    auto python2 = json::from_text<Decision>(call("scanner_install", R"({"tool":"pip-audit"})").value()).value();
    EXPECT_EQ(skipped(python2).reason, skipped(none).reason);
    EXPECT_TRUE(take_events().empty());

    // An unknown tool is an error and not a skipped decision, so there is nothing to record.
    EXPECT_EQ(call("scanner_install", R"({"tool":"trivy"})").error().message, "Vemra does not install trivy itself");
    EXPECT_EQ(call("scanner_skip", R"({"tool":"trivy"})").error().message, "Vemra does not install trivy itself");
    EXPECT_EQ(
        call("scanner_skip", R"({})").error().message.find("missing required key tool") != std::string::npos, true);
    // Only the installs were recorded; the refusals wrote nothing.
    auto decisions = json::from_text<ScannerDecisions>(call("scanner_decisions", "{}").value()).value();
    // Both installs were for the same tool, so the second decision took the place of the first.
    EXPECT_EQ(decisions.size(), 1u);
    EXPECT_EQ(skipped(decisions.at("pip-audit")).reason, skipped(none).reason);
}

TEST_F(InstallMachine, DebiansPipRefusesAUserInstall)
{
    // The real pip of Debian's own Python, which PEP 668 stops before it looks for the package.
    bool managed = false;
    // The marker file sits in the folder of a Python version, so each entry under /usr/lib is
    // looked into.
    for (auto const& entry : std::filesystem::directory_iterator("/usr/lib"))
        managed = managed || std::filesystem::exists(entry.path() / "EXTERNALLY-MANAGED");
    if (!managed || !std::filesystem::exists("/usr/bin/python3"))
        GTEST_SKIP() << "this machine's /usr/bin/python3 is not an externally managed Python";
    // The link makes the real interpreter available to the fixture. No pipx is set up, so the
    // attempt goes through this Python's pip.
    std::filesystem::create_symlink("/usr/bin/python3", programs + "/python3");
    distribution_offers({});
    auto decision = json::from_text<Decision>(call("scanner_install", R"({"tool":"semgrep"})").value()).value();
    EXPECT_EQ(skipped(decision).reason,
        "this system's Python takes no per-user installs "
        "(externally-managed-environment), so semgrep needs pipx or a virtual environment");
}

TEST_F(InstallMachine, TheDecisionsFile)
{
    distribution_offers({});
    auto file = home + "/.nestrel/ostley/scanners.json";
    // A file that does not read counts as empty and is replaced by the next decision.
    root.write("home/.nestrel/ostley/scanners.json", "{\"gitleaks\": {\"state\": \"removed\"}}");
    EXPECT_EQ(call("scanner_decisions", "{}").value(), "{}");
    auto skip = call("scanner_skip", R"({"tool":"gitleaks"})").value();
    auto decision = skipped(json::from_text<Decision>(skip).value());
    EXPECT_EQ(decision.reason, "skipped by you");
    EXPECT_EQ(decision.enable, release_words);
    // A time in whole seconds would be about a thousand times smaller and fail here.
    EXPECT_GT(decision.at, 1'700'000'000'000u);
    EXPECT_EQ(read_scanner_decisions(file).size(), 1u);

    // Decisions recorded at once, by threads of this process, all stay in the file.
    auto store = shell.state().get<ScannerDecisionStore>();
    std::vector<std::thread> writers;
    for (int writer = 0; writer < 8; ++writer) {
        // The writer number is copied because the loop variable changes while the thread runs. The
        // rest is used by reference, which holds because the threads are joined before those
        // values go.
        writers.emplace_back([&, writer] {
            // Each write changes one key but has to keep the others, so overlapping writes without
            // a lock could lose one. A failed check ends this thread's work only.
            for (int round = 0; round < 15; ++round)
                ASSERT_TRUE(store->record_scanner_decision(
                    file, fmt::format("scanner-{}", writer), decision::Installed { std::to_string(round), 1 }));
        });
    }
    for (auto& writer : writers)
        writer.join();
    auto decisions = read_scanner_decisions(file);
    EXPECT_EQ(decisions.size(), 9u);
    // Each writer has its own key and counts from 0 to 14, so the last round must be what stays.
    for (int writer = 0; writer < 8; ++writer)
        EXPECT_EQ(std::get<decision::Installed>(decisions.at(fmt::format("scanner-{}", writer))).version, "14");
    // Every write went through a temporary of its own, and none is left.
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(home + "/.nestrel/ostley"))
        names.push_back(entry.path().filename().string());
    // Folder order is not defined, so the names are sorted first. The lock file stays beside the
    // decisions.
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string> { "scanners.json", "scanners.json.lock" }));

    // Without a home folder nothing is read or written, and a skip still answers.
    ScopedEnv no_home("HOME", "");
    EXPECT_EQ(call("scanner_decisions", "{}").value(), "{}");
    EXPECT_TRUE(call("scanner_skip", R"({"tool":"semgrep"})").value().starts_with(R"({"state":"skipped")"));
}

TEST_F(InstallMachine, DecisionsOfSeveralProgramsAtOnceAreAllKept)
{
    distribution_offers({});
    // Three command drivers, each its own process, record their skips at the same moment, ten times over.
    auto file = home + "/.nestrel/ostley/scanners.json";
    for (int round = 0; round < 10; ++round) {
        // Starting from no file keeps the previous round's entries from hiding a lost one.
        std::filesystem::remove(file);
        std::vector<platform::Child> drivers;
        for (auto const* tool : { "gitleaks", "semgrep", "pip-audit" }) {
            platform::SpawnSpec spec;
            spec.program = OSTLEY_INVOKE;
            spec.args = { "scanner_skip", fmt::format(R"({{"tool":"{}"}})", tool) };
            // The drivers inherit the fixture's HOME, so all three write the same file.
            spec.env = platform::current_environment();
            spec.stdout_mode = platform::Stdio::Null;
            spec.stderr_mode = platform::Stdio::Null;
            drivers.push_back(platform::spawn(spec).value());
        }
        // All three were started before the first is waited for, which lets their writes overlap.
        for (auto& driver : drivers)
            EXPECT_EQ(driver.wait().value(), 0);
        EXPECT_EQ(read_scanner_decisions(file).size(), 3u) << "round " << round;
    }
}

TEST(DistributionPackages, ThisMachinesPackageLists)
{
    std::ifstream release("/etc/debian_version");
    std::string version;
    // If the file is missing the version stays empty and the test is skipped.
    release >> version;
    if (!version.starts_with("12.") || !find_on_path(managed_tool_path(), "apt-cache"))
        GTEST_SKIP() << "not a Debian 12 machine with apt";
    // pipx is one of the packages the program's own scripts install; gitleaks is not packaged here.
    EXPECT_TRUE(distribution_has_package(managed_tool_probe(), "pipx"));
    EXPECT_FALSE(distribution_has_package(managed_tool_probe(), "gitleaks"));
    EXPECT_FALSE(distribution_has_package(managed_tool_probe(), "no-such-package-anywhere"));
}

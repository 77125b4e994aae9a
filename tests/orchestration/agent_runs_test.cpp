#include "agent_fixture.h"
#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "orchestration/flow_files.h"
#include "orchestration/governance.h"
#include "orchestration/orch_decisions.h"
#include "orchestration/run_listing.h"
#include "orchestration/run_mail.h"
#include "orchestration/run_resume.h"
#include "json/reader.h"
#include "platform/read_file.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

using namespace ostley;
using namespace ostley::orchestration;
namespace fs = std::filesystem;

namespace {

// A new shell for each call means that only disk, environment and process-wide state carry over
// from one call to the next. Success is the command's JSON, so a text reply keeps its quotes and a
// command without a result gives null; failure is "error: " plus the message. One comparison
// therefore covers both outcomes.
std::string call(std::string_view name, std::string const& args)
{
    AppShell shell;
    auto reply = commands::run_now(shell, name, args);
    return reply ? *reply : "error: " + reply.error();
}

// Reads one JSON object per line, in the order the agent wrote them; an empty log gives an empty
// vector. A line that does not parse ends the test through value() instead of being skipped.
std::vector<json::Value> env_log(AgentFixture const& agent)
{
    std::vector<json::Value> lines;
    std::istringstream text(read_file(agent.env_log()));
    for (std::string line; std::getline(text, line);)
        lines.push_back(json::parse(line).value());
    return lines;
}

// Signal 0 delivers nothing and only asks whether the pid exists. A zombie still exists, so this
// turns true only once the process has been reaped as well as ended. ESRCH is checked because kill
// also fails, with EPERM, for a live process of another user.
bool process_gone(int pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}

// The expected reply is a JSON string whose content is itself JSON: the agent's output is passed
// on as text and not as an object. The fixture's gateway ends in two slashes, and the agent sees
// it without them.
TEST(Governance, HandsTheAgentsOutputOnAsText)
{
    AgentFixture agent;
    TempFolder project;
    agent.settings(fmt::format(R"({{"STAND_IN_ENV_LOG":"{}"}})", agent.env_log().string()));
    auto reply = call("governance_policy", fmt::format(R"({{"cwd":"{}"}})", project.path().string()));
    EXPECT_EQ(reply,
        R"("{\"gates\":[{\"id\":\"lint\",\"argv\":[\"true\"],\"cwd\":\".\"}],\"gateway\":\"http://127.0.0.1:9\"}")");
    auto logged = env_log(agent);
    // One line in the log means that the agent was started once for the one call.
    ASSERT_EQ(logged.size(), 1u);
    // The policy check does get the service key, unlike the mail commands tested further down.
    EXPECT_EQ(logged[0].find("key")->as_string(), AgentFixture::key);

    // The exit code is not read; bytes that are not UTF-8 are refused.
    agent.settings(R"({"STAND_IN_POLICY":"{\"p\":1}","STAND_IN_POLICY_EXIT":"1"})");
    EXPECT_EQ(call("governance_policy", fmt::format(R"({{"cwd":"{}"}})", project.path().string())), R"("{\"p\":1}")");
    agent.settings(R"({"STAND_IN_POLICY":"bad-utf8"})");
    EXPECT_EQ(call("governance_policy", fmt::format(R"({{"cwd":"{}"}})", project.path().string())),
        "error: invalid utf-8 sequence starting at byte 1");
    // This folder is never created, so the start itself fails and the system's own error text
    // follows the prefix.
    auto gone = project.path() / "gone";
    EXPECT_TRUE(call("governance_policy", fmt::format(R"({{"cwd":"{}"}})", gone.string()))
                    .starts_with("error: policy check failed to start: No such file or directory"));
}

TEST(Governance, RefusesWithoutCredentialsBeforeStartingAnything)
{
    AgentFixture agent;
    TempFolder project;
    // The fixture signs in when it is built, so signing out has to come after it.
    agent.sign_out();
    agent.settings(fmt::format(R"({{"STAND_IN_ENV_LOG":"{}"}})", agent.env_log().string()));
    EXPECT_TRUE(
        call("governance_policy", fmt::format(R"({{"cwd":"{}"}})", project.path().string())).starts_with("error: "));
    EXPECT_FALSE(fs::exists(agent.env_log()));
}

// The limit doubles from 1.5 s through 3, 6 and 12 to 24 s, which makes at most five tries. The
// first try whose agent noted its pid decides the test.
TEST(Governance, AHangingAgentIsEndedAtTheLimit)
{
    AgentFixture agent;
    TempFolder project;
    agent.settings(fmt::format(R"({{"STAND_IN_POLICY":"hang","STAND_IN_ENV_LOG":"{}"}})", agent.env_log().string()));
    auto script = (fs::path(OSTLEY_TESTS_DIR) / "support/stand_in_agent.mjs").string();
    // The stand-in notes its pid once node has loaded it, which on a busy machine can take longer
    // than the limit: a try whose agent was stopped before that shows nothing of which process to
    // look for, so it is made again with a longer limit.
    for (std::chrono::milliseconds limit { 1500 }; limit <= std::chrono::seconds(24); limit *= 2) {
        auto started = std::chrono::steady_clock::now();
        auto result = run_policy_check(script, project.path().string(), "k", "http://127.0.0.1:9", limit);
        // The ten seconds on top of the limit leave room for stopping the agent on a loaded
        // machine, while a call that ignored the limit would still fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - started, limit + std::chrono::seconds(10));
        ASSERT_FALSE(result);
        // The message counts whole seconds and the cast drops the fraction, so the 1,500 ms try
        // has to read "within 1 seconds".
        EXPECT_EQ(result.error().message,
            fmt::format("the coding agent's policy check did not finish within {} seconds, so Vemra stopped it",
                std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
        auto logged = env_log(agent);
        if (logged.empty())
            continue;
        // Earlier tries got past this point only with an empty log, so the single line belongs to
        // the agent of this try.
        ASSERT_EQ(logged.size(), 1u);
        // Checked without polling: by the time run_policy_check returns, the agent must have been
        // both ended and reaped.
        EXPECT_TRUE(process_gone(int(logged[0].find("pid")->as_u64())));
        return;
    }
    FAIL() << "the stand-in never got as far as noting its pid";
}

// Checks send_args and inbox_args directly, without a fixture, since building the argument list
// starts no agent and needs no credentials.
TEST(RunMail, SendArgumentsAreChecked)
{
    auto mail = [](std::string run, std::string to, std::string kind, std::string text,
                    std::optional<std::string> reply = {}) {
        return Mail { std::move(run), std::move(to), std::move(kind), std::move(text), std::move(reply) };
    };
    // Each é takes two bytes in UTF-8. Two of these strings make 2,000 characters in 4,000 bytes,
    // which must pass, and one more letter must not, so the limit counts characters and not bytes.
    std::string accents;
    for (int i = 0; i < 1000; ++i)
        accents += "é";
    struct Case {
        Mail mail;
        std::string error; // empty: accepted
    };
    // Ids may end in a dash but not start with one, and only lower-case "all" means every lane. A
    // reply-to is "m-", up to 16 digits, a dash and exactly eight lower-case hex digits, so 17
    // digits, or seven or nine hex digits, are refused. Newline is the one control character let
    // through. The literal with \x85 is split because the b after it would otherwise be read as
    // part of the hex escape.
    Case const cases[] = {
        { mail("r1", "all", "steer", "go left"), "" },
        { mail("r1", "All", "steer", "x"), "not a lane id: All" },
        { mail("r1", "ALL", "steer", "x"), "not a lane id: ALL" },
        { mail("R1", "all", "steer", "x"), "not a run id: R1" },
        { mail("r_1", "all", "steer", "x"), "not a run id: r_1" },
        { mail("-r", "all", "steer", "x"), "not a run id: -r" },
        { mail("r-", "lane-", "steer", "x"), "" },
        { mail("r1", "-lane", "steer", "x"), "not a lane id: -lane" },
        { mail("r1", "all", "shout", "x"), "not a message type: shout" },
        { mail("r1", "all", "steer", accents + accents), "" },
        { mail("r1", "all", "steer", accents + accents + "a"), "a message is at most 2000 characters" },
        { mail("r1", "all", "steer", "a\tb"), "a message cannot contain control characters" },
        { mail("r1", "all", "steer", "a\rb"), "a message cannot contain control characters" },
        { mail("r1", "all", "steer",
              "a\xC2\x85"
              "b"),
            "a message cannot contain control characters" },
        { mail("r1", "all", "steer", "line one\nline two"), "" },
        { mail("r1", "all", "steer", "   "), "a steer message needs text" },
        { mail("r1", "all", "stop", ""), "" },
        { mail("r1", "all", "context", "x", "m-1-0123abcd"), "only an answer has a reply-to" },
        { mail("r1", "lane-1", "answer", "yes"), "an answer needs the id of the question it answers" },
        { mail("r1", "lane-1", "answer", "yes", "m-1-0123abc"), "an answer needs the id of the question it answers" },
        { mail("r1", "lane-1", "answer", "yes", "m-1-0123abcde"), "an answer needs the id of the question it answers" },
        { mail("r1", "lane-1", "answer", "yes", "m-1-0123ABCD"), "an answer needs the id of the question it answers" },
        { mail("r1", "lane-1", "answer", "yes", "m-12345678901234567-0123abcd"),
            "an answer needs the id of the question it answers" },
        { mail("r1", "lane-1", "answer", "yes", "m-1234567890123456-0123abcd"), "" },
    };
    for (auto const& c : cases) {
        auto args = send_args("s.mjs", c.mail);
        EXPECT_EQ(args ? std::string() : args.error().message, c.error) << c.mail.text.substr(0, 20);
    }
    // A stop may have blank text; trimming leaves nothing, so the list ends with the bare "--".
    EXPECT_EQ(send_args("s.mjs", mail("r1", "all", "stop", "  ")).value(),
        (std::vector<std::string> { "s.mjs", "flow", "send", "r1", "all", "--type", "stop", "--" }));
    // The text is trimmed and placed after "--", so a message that looks like an option, here
    // "--yes", reaches the agent as text.
    EXPECT_EQ(send_args("s.mjs", mail("r1", "l1", "answer", " --yes ", "m-1-0123abcd")).value(),
        (std::vector<std::string> {
            "s.mjs", "flow", "send", "r1", "l1", "--type", "answer", "--reply-to", "m-1-0123abcd", "--", "--yes" }));
    // Reading the inbox applies the same run id rule as sending.
    EXPECT_EQ(inbox_args("s.mjs", "-r").error().message, "not a run id: -r");
}

// With no output the fallback is returned. In the second case the two blank lines at the end are
// passed over, the line end and both leading cross marks are removed, and the two spaces after
// "two" stay.
TEST(RunMail, LastOutputLine)
{
    EXPECT_EQ(last_output_line("", "sent"), "sent");
    EXPECT_EQ(last_output_line("one\r\n\xE2\x9C\x97 \xE2\x9C\x97 two  \r\n\n  \n", "x"), "two  ");
}

TEST(RunMail, SendsAndReadsThroughTheAgentWithoutTheKey)
{
    AgentFixture agent;
    TempFolder project;
    // Only r1 gets a folder; r9, used below, has none and is refused as an unknown run.
    fs::create_directories(project.path() / ".nestrel/runs/r1");
    agent.settings(fmt::format(R"({{"STAND_IN_ENV_LOG":"{}"}})", agent.env_log().string()));
    auto cwd = project.path().string();
    EXPECT_EQ(
        call("par_mail_send",
            fmt::format(R"({{"cwd":"{}","mail":{{"runId":"r1","to":"all","kind":"steer","text":" a\nb "}}}})", cwd)),
        R"("sent to all")");
    EXPECT_EQ(
        call("par_mail_send",
            fmt::format(
                R"({{"cwd":"{}","mail":{{"runId":"r1","to":"lane-2","kind":"stop","text":"","replyTo":null}}}})", cwd)),
        R"("sent to lane-2")");
    auto inbox = call("par_mail_inbox", fmt::format(R"({{"cwd":"{}","runId":"r1"}})", cwd));
    EXPECT_EQ(inbox,
        R"({"boxes":{"all":[{"from":{"kind":"coordinator"},"id":"m-1-00000000","reply_to":null,"text":"a\nb","type":"steer"}],"lane-2":[{"from":{"kind":"coordinator"},"id":"m-2-00000001","reply_to":null,"text":"","type":"stop"}]}})");
    // The fixture is signed in here, so a null key means that the command withheld it and not that
    // there was none to give.
    for (auto const& line : env_log(agent))
        EXPECT_TRUE(line.find("key")->is_null()) << "the mail commands were given the service key";

    EXPECT_EQ(call("par_mail_send",
                  fmt::format(R"({{"cwd":"{}","mail":{{"runId":"r9","to":"all","kind":"steer","text":"x"}}}})", cwd)),
        "error: no run r9");
    agent.settings(R"({"STAND_IN_INBOX":"garbage"})");
    EXPECT_TRUE(
        call("par_mail_inbox", fmt::format(R"({{"cwd":"{}","runId":"r1"}})", cwd)).starts_with("error: bad inbox: "));
    // A relative folder is refused by name before the run id matters, although r1 is a valid id.
    EXPECT_EQ(call("par_mail_inbox", R"({"cwd":"relative","runId":"r1"})"), "error: not a project folder: relative");
}

namespace {

// A project with one run, r1, whose program records the given permission mode: "full" can be
// resumed from here, "ask" is refused. The project must stay declared before run, because run is
// initialised from its path.
struct ResumableRun {
    TempFolder project;
    fs::path run;
    explicit ResumableRun(std::string const& mode = "full")
        : run(project.path() / ".nestrel/runs/r1")
    {
        write_file(run / "program.json", fmt::format(R"({{"program":{{"permission_mode":"{}"}}}})", mode));
    }
    std::string cwd() const { return project.path().string(); }
    // Reads the file anew on each call, which lets the predicates given to eventually() see the
    // coordinator's progress.
    std::string state() const { return read_file(run / "state.json"); }
};

}

// Follows one run through resume, pause, lane resume, budget raise and stop. The commands return
// before the agent has acted, so each effect is waited for in state.json before a later step
// builds on it.
TEST(RunResume, TheResumedRunGoesOnAndObeysItsLanes)
{
    AgentFixture agent;
    ResumableRun r;
    EXPECT_EQ(call("par_run_resume", fmt::format(R"({{"cwd":"{}","runId":"r1"}})", r.cwd())), "null");
    ASSERT_TRUE(eventually([&] { return r.state().find("\"running\"") != std::string::npos; }));
    // The state can say "running" before the run counts as held. Without this second wait the
    // resume below might still find the run free and start a second agent.
    ASSERT_TRUE(eventually([&] { return !run_is_resumable(r.cwd(), "r1"); }));
    // A live coordinator holds the run now.
    EXPECT_EQ(call("par_run_resume", fmt::format(R"({{"cwd":"{}","runId":"r1"}})", r.cwd())),
        "error: run r1 cannot be resumed now (an agent is running it, or it has no journal)");

    EXPECT_EQ(call("par_pause", fmt::format(R"({{"cwd":"{}","runId":"r1"}})", r.cwd())), "null");
    EXPECT_TRUE(eventually([&] { return r.state().find("\"status\": \"paused\"") != std::string::npos; }));
    EXPECT_EQ(call("par_resume", fmt::format(R"({{"cwd":"{}","runId":"r1","laneId":"lane-1"}})", r.cwd())), "null");
    // Resuming a lane a second time is no error.
    EXPECT_EQ(call("par_resume", fmt::format(R"({{"cwd":"{}","runId":"r1","laneId":"lane-1"}})", r.cwd())), "null");
    EXPECT_EQ(call("par_raise_budget", fmt::format(R"({{"cwd":"{}","runId":"r1"}})", r.cwd())), "null");
    EXPECT_TRUE(eventually([&] { return r.state().find("\"budget_tokens\": 2000") != std::string::npos; }));
    // There is no wait here: the lane was resumed before the budget was raised, and the new budget
    // has just been seen, so the earlier request must have been carried out too. The search text
    // includes the newline and the six spaces of indentation, so it depends on the layout of
    // state.json.
    EXPECT_NE(r.state().find("\"lane-1\": {\n      \"status\": \"running\""), std::string::npos) << r.state();

    // The budget decision the coordinator logged reads back through the decision views.
    auto decisions = agent_session_orchestration("r1", r.cwd(), std::nullopt);
    ASSERT_EQ(decisions.as_array().size(), 1u);
    EXPECT_EQ(decisions.as_array()[0].find("decision")->as_string(), "budget_raised");

    // The pid is taken while the run is live, because it is needed after the stop to tell whether
    // the process has gone.
    auto lock = json::parse(read_file(r.run / "agent.1.json")).value();
    int pid = int(lock.find("pid")->as_u64());
    EXPECT_EQ(call("par_stop", fmt::format(R"({{"cwd":"{}","runId":"r1"}})", r.cwd())), "null");
    EXPECT_TRUE(eventually([&] { return r.state().find("\"stopped\"") != std::string::npos; }));
    // The waiting thread reaps the agent: no zombie stays behind.
    EXPECT_TRUE(eventually([&] { return process_gone(pid); }));
    // Once its agent has stopped, the run is free to be resumed again.
    EXPECT_TRUE(run_is_resumable(r.cwd(), "r1"));
}

// Goes through the reasons for not resuming: a mode that asks, a run that does not exist, a bad
// id, a relative folder, a live holder and missing credentials.
TEST(RunResume, Refusals)
{
    AgentFixture agent;
    ResumableRun asks("ask");
    EXPECT_EQ(call("par_run_resume", fmt::format(R"({{"cwd":"{}","runId":"r1"}})", asks.cwd())),
        "error: run r1 asks before each change; resume it in a terminal: nestrelctl tasks resume r1");
    EXPECT_EQ(call("par_run_resume", fmt::format(R"({{"cwd":"{}","runId":"r2"}})", asks.cwd())),
        "error: run r2 cannot be resumed now (an agent is running it, or it has no journal)");
    for (auto const* bad : { "R1", "-r1", "r_1" })
        EXPECT_EQ(call("par_run_resume", fmt::format(R"({{"cwd":"{}","runId":"{}"}})", asks.cwd(), bad)),
            fmt::format("error: not a run id: {}", bad));
    EXPECT_EQ(call("flow_resume", R"({"cwd":"relative","runId":"r1","unattended":true})"),
        "error: not a project folder: relative");

    // The released lock beside it does not free the run, and a heartbeat 30 seconds old still
    // counts as live. The numbers matter: sorted as text, agent.12.json comes before agent.3.json,
    // so a lookup that took the last name would find the released lock and let the resume through.
    ResumableRun live;
    write_file(live.run / "agent.3.json", R"({"released":true})");
    write_file(live.run / "agent.12.json", fmt::format(R"({{"pid":4242,"heartbeat_ms":{}}})", now_ms() - 30'000));
    EXPECT_EQ(call("par_run_resume", fmt::format(R"({{"cwd":"{}","runId":"r1"}})", live.cwd())),
        "error: run r1 cannot be resumed now (an agent is running it, or it has no journal)");

    agent.sign_out();
    // This run could be resumed if there were credentials. That no agent.1.json appears shows that
    // no agent got as far as taking the run.
    ResumableRun full;
    EXPECT_TRUE(
        call("par_run_resume", fmt::format(R"({{"cwd":"{}","runId":"r1"}})", full.cwd())).starts_with("error: "));
    EXPECT_FALSE(fs::exists(full.run / "agent.1.json"));
}

namespace {

// The processes whose parent is this one, zombies included.
std::vector<int> children_of_this_process()
{
    std::vector<int> found;
    for (auto const& entry : fs::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        // Only the all-digit entries of /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process that ends while it is read fails the read (ESRCH): it is no child any more.
        auto stat = platform::read_whole_file(entry.path() / "stat").value_or("");
        // The line reads "pid (name) state parent", and the name may itself hold spaces and
        // parentheses. Searching from the end finds the real closing one: for "42 (a) b) S 7" the
        // rest is "S 7", which gives parent 7.
        auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid())
            found.push_back(std::stoi(name));
    }
    return found;
}

// While it lives, no new thread of this process can start: each asks for a stack larger than the
// address space.
class NoNewThreads {
public:
    // Changes the default attributes, which apply to threads started without attributes of their
    // own. The stack size of 2 to the power of 60 bytes cannot be mapped, so a thread start fails
    // at once without using up memory. The old defaults are saved first for the destructor to put
    // back.
    NoNewThreads()
    {
        ::pthread_getattr_default_np(&m_saved);
        pthread_attr_t huge;
        ::pthread_attr_init(&huge);
        ::pthread_attr_setstacksize(&huge, std::size_t(1) << 60);
        ::pthread_setattr_default_np(&huge);
        ::pthread_attr_destroy(&huge);
    }
    // Puts the old defaults back before freeing the saved copy; without this no later test in the
    // process could start a thread.
    ~NoNewThreads()
    {
        ::pthread_setattr_default_np(&m_saved);
        ::pthread_attr_destroy(&m_saved);
    }

private:
    pthread_attr_t m_saved;
};

}

// If the thread that waits for the agent cannot start, nobody would reap the agent later.
// resume_parallel_run must then end and reap it itself before reporting the error.
TEST(RunResume, AnAgentWhoseWaiterCannotStartIsEndedAndReaped)
{
    AgentFixture agent;
    ResumableRun r;
    // The list taken after the call counts every child of this process, so one left over from an
    // earlier test would be blamed on this one.
    ASSERT_TRUE(children_of_this_process().empty());
    Result<void> resumed;
    {
        // The block puts the thread defaults back before anything else runs, which is why the
        // result is declared outside it.
        NoNewThreads no_threads;
        resumed = resume_parallel_run(std::nullopt, r.cwd(), "r1");
    }
    auto left = children_of_this_process();
    // Leftovers are killed and reaped before the check reports them, so a failure here does not
    // spread to later tests.
    for (int pid : left) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    EXPECT_TRUE(left.empty()) << "the agent was left running or unreaped";
    ASSERT_FALSE(resumed);
    EXPECT_TRUE(resumed.error().message.starts_with("could not start the coding agent: ")) << resumed.error().message;
}

// Run x1 is resumed as a flow and its records appear under f-x1, the id that the views are asked
// for.
TEST(RunResume, AResumedFlowWritesItsRecordsForTheFlowViews)
{
    AgentFixture agent;
    TempFolder project;
    agent.settings(fmt::format(R"({{"STAND_IN_ENV_LOG":"{}"}})", agent.env_log().string()));
    auto cwd = project.path().string();
    EXPECT_EQ(call("flow_resume", fmt::format(R"({{"cwd":"{}","runId":"x1","unattended":false}})", cwd)), "null");
    ASSERT_TRUE(eventually([&] { return fs::exists(project.path() / ".nestrel/flows/f-x1/decisions.jsonl"); }));
    ASSERT_TRUE(eventually([&] { return fs::exists(agent.env_log()); }));
    // "unattended": false has to arrive as "--attended", the fourth of five arguments, with
    // "--json" after it.
    auto argv = env_log(agent).at(0).find("argv")->as_array();
    ASSERT_EQ(argv.size(), 5u);
    EXPECT_EQ(argv[3].as_string(), "--attended");
    EXPECT_EQ(argv[4].as_string(), "--json");

    // The files existing does not mean that they are complete, so this waits until the plan's
    // progress can be read from them.
    ASSERT_TRUE(eventually([&] {
        auto files = flow_events_read(cwd, "f-x1");
        return files && files->plan_progress.has_value();
    }));
    // Without a flow id the same call lists the flows that the project has.
    EXPECT_EQ(flow_events_read(cwd, std::nullopt).value().ids, std::vector<std::string> { "f-x1" });
    ASSERT_TRUE(
        eventually([&] { return agent_session_orchestration("f-x1", cwd, std::nullopt).as_array().size() == 1; }));
    auto split = agent_session_orchestration("f-x1", cwd, std::nullopt).as_array()[0];
    EXPECT_EQ(split.find("decision")->as_string(), "sequential");
    EXPECT_EQ(split.find("orchestration")->find("lanes")->as_u64(), 1u);
}

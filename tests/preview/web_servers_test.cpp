// Preview dev servers: started, found ready, their logs kept, stopped with their whole process group,
// and ended by the program's exit.

#include "preview/http_url.h"
#include "preview/served.h"
#include "serve_fixture.h"
#include "shell/run_events.h"
#include "shell/quit.h"
#include "support/http_stub.h"
#include "support/invoke_child.h"

#include <gmock/gmock.h>
#include <unistd.h>

using namespace ostley;
using namespace ostley::preview;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

namespace {

// Adds nothing to the fixture but a suite name. The tests drive the servers through call(), which
// gives the command's answer as JSON text or as "error: ..." text, and look at the result from
// outside through servers(), the process group and the port.
class WebServing : public ServeFixture { };

}

TEST_F(WebServing, ServesLogsAndStopsTheWholeGroup)
{
    auto dir = site("app", "<div id=\"root\"><p>hi</p></div>");
    int port = free_port();
    std::string serve = serve_command(port, "--lines 2");
    EXPECT_EQ(call("serve_web", args("k1", dir, serve, url_of(port))), quoted(url_of(port)));
    EXPECT_TRUE(port_answers("127.0.0.1", std::uint16_t(port)));
    EXPECT_EQ(web_server_state(servers(), "k1"), ServerState::Running);

    // The reader threads deliver the output shortly after the server prints it.
    std::string logs;
    // Polls for up to 50 × 20 ms = 1 s and ends as soon as the ready line is in, so a missing line
    // shows up as a failed comparison below and not as a hang.
    for (int i = 0; i < 50 && logs.find("ready on") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        logs = web_logs_body(servers(), "k1");
    }
    // The log opens with a header line holding the command as it was typed, and its last line
    // carries no newline.
    EXPECT_EQ(logs, fmt::format("[ostley] $ {}\nline 1\nline 2\n  ready on http://127.0.0.1:{}/", serve, port));
    // A key that was never started gives an empty string, not an error.
    EXPECT_EQ(call("web_logs", R"({"key":"never"})"), "\"\"");

    // The group has to be read before the stop: afterwards the key has no entry left to ask for
    // it.
    int group = server_group("k1");
    EXPECT_EQ(call("stop_web", R"({"key":"k1"})"), "null");
    EXPECT_FALSE(group_alive(group));
    EXPECT_FALSE(serving_on(port));
    // Stopping a key that has no server is no error, so a second stop answers the same as the
    // first.
    EXPECT_EQ(call("stop_web", R"({"key":"k1"})"), "null");
    EXPECT_EQ(web_server_state(servers(), "k1"), ServerState::Absent);
}

TEST_F(WebServing, FailedStartsSayWhyWithTheLog)
{
    auto dir = site("app", "<p>x</p>");
    int port = free_port();
    std::string exits = serve_command(port, "--exit 1");
    // The start answers with an error that carries the whole log, header included, and leaves no
    // entry under the key.
    EXPECT_EQ(call("serve_web", args("k", dir, exits, url_of(port))),
        "error: " + fmt::format("dev server at {} exited before it came up. Logs:\n[ostley] $ {}\ndev server failed: missing script", url_of(port), exits));
    EXPECT_EQ(web_server_state(servers(), "k"), ServerState::Absent);

    EXPECT_THAT(call("serve_web", args("k", dir, "npm run dev", url_of(port))), StartsWith("error: dev server at"))
        << "npm without package.json runs as typed and fails";
    // PATH is replaced last because the starts above still have to look up their programs in the
    // real one.
    ScopedEnv no_tools("PATH", "/nonexistent");
    EXPECT_THAT(call("serve_web", args("k", dir, "pnpm dev", url_of(port))), StartsWith("error: Node.js not found: Ostley looked for node/npm on PATH="));
}

TEST_F(WebServing, ACaptureStopsWaitingWhenItsServerHasEndedAndSaysWhy)
{
    auto dir = site("app", "<p>x</p>");
    int port = free_port();
    std::string exits = serve_command(port, "--exit 1");
    // The steady clock is used because a change of the system time cannot stretch or shorten the
    // measured wait.
    auto started = std::chrono::steady_clock::now();
    auto answer = call("capture_web", args("", dir, exits, url_of(port)));
    // Well short of the 45 s a capture waits for a server that lives: the bound tells the two apart,
    // and leaves a busy machine the seconds it takes to start node and see it end.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << "not the whole 45 s";
    // Unlike the error of serve_web, this one gives the exit code and leaves out the header line
    // with the command.
    EXPECT_EQ(answer,
        "error: " + fmt::format("server at {} exited before it came up (exit code: 1)\n\nLast server output:\ndev server failed: missing script", url_of(port)));
}

TEST_F(WebServing, ServerOutputIsCappedAndDrainedPastBadBytes)
{
    auto dir = site("app", "<p>x</p>");
    int port = free_port();
    EXPECT_EQ(call("serve_web", args("k", dir, serve_command(port, "--bad-utf8 --lines 900"), url_of(port))), quoted(url_of(port)));
    std::string logs;
    for (int i = 0; i < 100 && logs.find("ready on") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        logs = web_logs_body(servers(), "k");
    }
    // The last line has no newline, so the number of lines is one more than the number of
    // newlines.
    auto lines = std::count(logs.begin(), logs.end(), '\n') + 1;
    EXPECT_EQ(lines, 800);
    EXPECT_THAT(logs, StartsWith("line 102\n")) << "the header and the first lines were dropped";
    EXPECT_THAT(logs, HasSubstr("ready on")) << "the reader went on after the line that is not UTF-8";
}

TEST_F(WebServing, ANewStartReplacesAndOverlappingStartsKeepTheLaterServer)
{
    auto dir = site("app", "<p>x</p>");
    int first_port = free_port();
    // An ASSERT, because the group read next is what the wait and the check further down compare
    // against.
    ASSERT_EQ(call("serve_web", args("k", dir, serve_command(first_port), url_of(first_port))), quoted(url_of(first_port)));
    int first_group = server_group("k");

    // A slow start is overtaken by a second start under the same key: the first one fails and leaves
    // the second one's server running.
    int slow_port = free_port();
    std::string slow_reply;
    // The start blocks until its server is up or has failed, so it runs in a thread of its own.
    // The thread writes slow_reply by reference, and the test must not read it before the join.
    std::thread slow([&] { slow_reply = call("serve_web", args("k", dir, serve_command(slow_port, "--delay 3000"), url_of(slow_port))); });
    // Waits until the key belongs to the slow server. The group is first the old one, then may be
    // negative while no server is registered, and both must pass before the second start can
    // overtake the slow one. Gives up after 100 × 20 ms = 2 s.
    for (int i = 0; i < 100 && (server_group("k") == first_group || server_group("k") < 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(group_alive(first_group)) << "the replaced server was stopped before the new one started";
    // The second start gets a port of its own, so that the port checks at the end can tell which
    // of the two servers survived.
    int second_port = free_port();
    EXPECT_EQ(call("serve_web", args("k", dir, serve_command(second_port), url_of(second_port))), quoted(url_of(second_port)));
    slow.join();
    // The overtaken start says "was stopped", where a server that ended by itself is reported as
    // "exited".
    EXPECT_THAT(slow_reply, StartsWith(fmt::format("error: dev server at {} was stopped before it came up. Logs:\n", url_of(slow_port))));
    EXPECT_EQ(web_server_state(servers(), "k"), ServerState::Running);
    EXPECT_TRUE(port_answers("127.0.0.1", std::uint16_t(second_port)));
    EXPECT_FALSE(serving_on(slow_port));
    call("stop_web", R"({"key":"k"})");
}

// A dev server counts as up once its port answers: another program on the port must not pass for it.
TEST_F(WebServing, APortAnotherProgramHoldsIsRefusedAndTheProjectsOwnServerIsNot)
{
    auto dir = site("app", "<p>x</p>");
    {
        // The stub lives in a block of its own, so that the foreign program is confined to this
        // case.
        ostley::testing::HttpStub other;
        int taken = other.port();
        // The whole text is compared because it is what the user reads. The port is looked at
        // before anything starts, otherwise the stub's answer would pass for the new server's.
        EXPECT_EQ(call("serve_web", args("k", dir, serve_command(taken), url_of(taken))),
            fmt::format("error: port {} is already in use by another program, so the preview would show it instead of this app — "
                        "stop it (another project's preview?) or set a different URL",
                taken));
        EXPECT_EQ(web_server_state(servers(), "k"), ServerState::Absent) << "nothing was started";
    }

    // The project's own server on the port: started again under its key, or asked for under another.
    int port = free_port();
    ASSERT_EQ(call("serve_web", args("k", dir, serve_command(port), url_of(port))), quoted(url_of(port)));
    int first_group = server_group("k");
    // The port is busy here too, but with the server this key started. It has to be stopped before
    // the new one can bind the same port, and the dead first group shows that it was.
    EXPECT_EQ(call("serve_web", args("k", dir, serve_command(port), url_of(port))), quoted(url_of(port)));
    EXPECT_FALSE(group_alive(first_group)) << "the restart ended the server it replaced";
    EXPECT_EQ(web_server_state(servers(), "k"), ServerState::Running);
    // The slash at the end spells the same folder differently and must not turn the project's own
    // server into a foreign program. The server under "k" keeps running, so the second key did not
    // replace it.
    EXPECT_EQ(call("serve_web", args("other-key", dir.string() + "/", serve_command(port), url_of(port))), quoted(url_of(port)));
    EXPECT_EQ(web_server_state(servers(), "k"), ServerState::Running);
    // Both keys are stopped, since the server was asked for under each of them.
    call("stop_web", R"({"key":"other-key"})");
    call("stop_web", R"({"key":"k"})");
}

TEST_F(WebServing, TheProgramsExitEndsEveryServer)
{
    auto dir = site("app", "<p>x</p>");
    std::vector<int> groups;
    for (auto const* key : { "a", "b" }) {
        int port = free_port();
        ASSERT_EQ(call("serve_web", args(key, dir, serve_command(port), url_of(port))), quoted(url_of(port)));
        // The groups are noted while the servers run, because the exit empties the list they are
        // read from.
        groups.push_back(server_group(key));
    }
    platform::RunEvent exit { platform::RunEventKind::Exit };
    // The exit event is handed to the handler directly, so the clean-up runs while the test
    // process lives on to look at the result.
    shell::handle_run_event(shell, exit);
    for (int group : groups)
        EXPECT_FALSE(group_alive(group));
    EXPECT_TRUE(servers().servers.empty());
}

TEST_F(WebServing, ChecksServeTheProjectAroundThemselves)
{
    auto dir = site("app", "<p>x</p>");
    int port = free_port();
    // Both outcomes are successes with different text. "silent" therefore means that the check ran
    // without a server, and not that it failed.
    auto check = [&] { return Result<std::string>(port_answers("127.0.0.1", std::uint16_t(port)) ? "answered" : "silent"); };

    // A blank serve command runs the check at once.
    EXPECT_EQ(with_served<std::string>(&servers(), ServeTarget { dir.string(), "  ", url_of(port) }, check), "silent");
    // Otherwise the server is started for the check and ended afterwards.
    EXPECT_EQ(with_served<std::string>(&servers(), ServeTarget { dir.string(), serve_command(port), url_of(port) }, check), "answered");
    // The server started for the check must be gone by the time with_served has returned.
    EXPECT_FALSE(serving_on(port));

    // A failing check gets the server's last output.
    auto failing = with_served<std::string>(&servers(), ServeTarget { dir.string(), serve_command(port, "--lines 40"), url_of(port) },
        [] { return Result<std::string>(fail("page body has no rendered content (white screen)")); });
    // An ASSERT, because the next line reads the error, which is there only if the result failed.
    ASSERT_FALSE(failing);
    EXPECT_THAT(failing.error().message, StartsWith("page body has no rendered content (white screen)\n\nLast server output:\nline 12\n"));

    // The check does not get to run when the server ends early: the error about the start comes
    // back in place of "silent".
    auto exits = with_served<std::string>(&servers(), ServeTarget { dir.string(), serve_command(port, "--exit 3"), url_of(port) }, check);
    EXPECT_EQ(exits.error().message, fmt::format("the dev server (`{}`) did not come up at {}: it exited (exit code: 3) before listening"
                                                 "\n\nLast server output:\ndev server failed: missing script",
                                         serve_command(port, "--exit 3"), url_of(port)));

    // The folder's own preview server is used and keeps running; another program on the port is refused.
    ASSERT_EQ(call("serve_web", args("k", dir, serve_command(port), url_of(port))), quoted(url_of(port)));
    // "npm run dev" would fail in this folder, so "answered" shows that the running server was
    // used and the command was not. The slash after the folder and the host name localhost must
    // not hide the match.
    EXPECT_EQ(with_served<std::string>(&servers(), ServeTarget { dir.string() + "/", "npm run dev", fmt::format("http://localhost:{}", port) }, check),
        "answered");
    EXPECT_EQ(web_server_state(servers(), "k"), ServerState::Running);
    // The same running server counts as another program when the folder asking is a different one,
    // so a check cannot pass on some other project's page.
    auto foreign = with_served<std::string>(&servers(), ServeTarget { (home.path() / "other").string(), "npm run dev", url_of(port) }, check);
    EXPECT_EQ(foreign.error().message, fmt::format("port {} is already in use by another program, so a check would show it instead of this app — "
                                                   "stop it (another project's preview?) or set a different URL",
                                           port));
    call("stop_web", R"({"key":"k"})");
}

namespace {

// The status line of one plain HTTP/1.1 GET with the given Host header ("" leaves it out).
std::string status_of(int port, std::string_view path, std::string_view host)
{
    // A raw socket sends the path and the Host header exactly as given. An HTTP client may tidy up
    // "/assets/../.env" or add a Host of its own, and the cases below would then test something
    // else.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        // This text equals none of the expected status lines, so a server that is down fails the
        // case with a readable reason.
        return "no connection";
    }
    // "Connection: close" asks the server to end the connection after its answer, which is what
    // ends the read loop below.
    auto request = fmt::format("GET {} HTTP/1.1\r\n{}Connection: close\r\n\r\n", path, host.empty() ? "" : fmt::format("Host: {}\r\n", host));
    (void)::write(fd, request.data(), request.size());
    std::string answer;
    char buffer[4096];
    // Reads until the peer closes (0) or an error occurs (-1), as one answer may arrive in several
    // pieces.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        answer.append(buffer, std::size_t(n));
    ::close(fd);
    // Without a line break find gives npos, and substr then returns all that was received.
    return answer.substr(0, answer.find("\r\n"));
}

// Runs a command in a separate, short-lived instance of the program, where call() runs it in this
// process.
std::string invoke(std::string const& name, std::string const& args) { return invoke_child(name, args); }

}

TEST_F(WebServing, AStaticSiteIsServedWithoutItsDotFilesAndOnlyUnderItsOwnAddress)
{
    auto dir = site("static", "<p>hi</p>");
    write_file(dir / ".env", "SECRET=static-secret\n");
    write_file(dir / ".git/config", "[core]\n");
    write_file(dir / "assets/.hidden/a.js", "x");
    write_file(dir / "assets/app.js", "ok");
    write_file(dir / "docs/index.html", "<p>docs</p>");
    // These files really exist next to the served folder, so a 404 for them means the way out was
    // refused and not that there was nothing to find.
    write_file(dir.parent_path() / "outside.txt", "outside");
    write_file(dir.parent_path() / "elsewhere/secret.txt", "elsewhere");
    // Links that lead out of the folder, or to a dot-file inside it, under names without a dot.
    fs::create_symlink(dir.parent_path() / "elsewhere", dir / "out");
    // A relative link target is resolved from the folder that holds the link, so this one leads to
    // the file beside the site.
    fs::create_symlink("../outside.txt", dir / "link.txt");
    fs::create_symlink(".env", dir / "public.txt");
    fs::create_symlink(".git", dir / "repo");
    auto detected = ostley::json::parse(call("detect_web", fmt::format(R"({{"workspace":{}}})", quoted(dir.string()))));
    ASSERT_TRUE(detected && detected->is_object());
    auto serve = detected->find("serve")->as_string();
    // The proposed command as the page shows it, on a port of this test's own.
    int port = free_port();
    // The space in front belongs to the match, which makes it five characters long, and the
    // replacement puts it back.
    auto at = serve.find(" 8000");
    ASSERT_NE(at, std::string::npos) << serve;
    serve.replace(at, 5, fmt::format(" {}", port));
    EXPECT_EQ(call("serve_web", args("static", dir, serve, url_of(port))), quoted(url_of(port)));

    auto own = fmt::format("127.0.0.1:{}", port);
    std::string_view const ok = "HTTP/1.0 200 OK";
    // Dot-files, links, ways out of the folder and folders without an index page all get this same
    // answer, so it does not tell whether something is there.
    std::string_view const refused = "HTTP/1.0 404 File not found";
    std::string_view const misdirected = "HTTP/1.0 421 Misdirected Request";
    // The host is an owned string because most rows build it with the port at run time, while path
    // and status point at literals.
    struct Case {
        std::string_view path;
        std::string host;
        std::string_view status;
    } const cases[] = {
        { "/", own, ok },
        { "/assets/app.js", fmt::format("localhost:{}", port), ok },
        { "/assets/app.js?next=/.env", fmt::format("LOCALHOST:{}", port), ok },
        { "/docs/", own, ok },
        { "/.env", own, refused },
        { "/.git/config", own, refused },
        { "/%2eenv", own, refused },
        { "/%2Egit/config", own, refused },
        { "/assets/.hidden/a.js", own, refused },
        { "/assets/..%2f.env", own, refused },
        { "/assets/../.env", own, refused },
        { "/assets/%2e%2e/%2e%2e/outside.txt", own, refused },
        { "/..%2foutside.txt", own, refused },
        { "/assets\\..\\.env", own, refused },
        { "/out/secret.txt", own, refused },
        { "/link.txt", own, refused },
        { "/public.txt", own, refused },
        { "/repo/config", own, refused },
        { "/assets/", own, refused },
        { "/%00", own, refused },
        { "http://rebound.example/.env", own, refused },
        { "/", fmt::format("rebound.example:{}", port), misdirected },
        { "/", "127.0.0.1:1", misdirected },
        { "/", "127.0.0.1", misdirected },
        { "/", fmt::format("localhost.:{}", port), misdirected },
        { "/", fmt::format("[::1]:{}", port), misdirected },
        { "/", "", misdirected },
    };
    // The rows come in three kinds. Host names match in any case, and a query is not part of the
    // path, so "?next=/.env" passes. Paths are judged after decoding, which makes "/%2eenv" the
    // same as "/.env". A Host that is missing, has no port or a wrong one, or spells the address
    // in another way gets 421, even for "/".
    for (auto const& c : cases)
        EXPECT_EQ(status_of(port, c.path, c.host), c.status) << c.path << " Host: " << c.host;
    call("stop_web", R"({"key":"static"})");
}

TEST_F(WebServing, AServerThatOutlivedItsInstanceIsEndedByTheNextOne)
{
    auto dir = site("app", "<div id=\"root\"><p>hi</p></div>");
    int port = free_port();
    auto serve = serve_command(port);
    // Whatever a failed run leaves on the port is ended with the test.
    struct EndLeftovers {
        int port;
        // Runs on every way out of the test, also when an ASSERT returns early.
        ~EndLeftovers()
        {
            // Linux ends each argument in /proc/<pid>/cmdline with a zero byte. The one after the
            // number keeps port 4100 from matching 41001. The bytes are added as characters
            // because a string built from a literal would stop at the first of them.
            std::string wanted = std::string("--port") + '\0' + std::to_string(port) + '\0';
            for (auto const& entry : fs::directory_iterator("/proc")) {
                // /proc also holds entries that are not processes, and a process may end during
                // the walk. Both read as empty text and match nothing.
                std::string text = platform::read_whole_file(entry.path() / "cmdline").value_or("");
                if (text.find("serve.mjs") != std::string::npos && text.find(wanted) != std::string::npos)
                    ::kill(std::atoi(entry.path().filename().c_str()), SIGKILL);
            }
        }
    } end_leftovers { port };
    ASSERT_EQ(invoke("serve_web", args("k", dir, serve, url_of(port))), quoted(url_of(port)));
    ASSERT_TRUE(serving_on(port)) << "the instance that started it has ended; the server runs on";

    // The next instance's stop finds nothing of its own to stop, but nothing is left running either.
    EXPECT_EQ(invoke("stop_web", R"({"key":"k"})"), "null");
    EXPECT_FALSE(serving_on(port));
    // The kernel closes a killed server's socket a moment after its process is gone.
    bool answers = true;
    // Allows up to 150 × 20 ms = 3 s. The port has to be free before the next start, which would
    // otherwise find it in use.
    for (int i = 0; i < 150 && answers; ++i) {
        answers = port_answers("127.0.0.1", std::uint16_t(port));
        if (answers)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(answers);

    // A server of an instance that still runs is its own business.
    EXPECT_EQ(call("serve_web", args("mine", dir, serve, url_of(port))), quoted(url_of(port)));
    // This stop comes from another instance while the one that owns the server, this process, is
    // still running, so the server must survive it.
    EXPECT_EQ(invoke("stop_web", R"({"key":"k"})"), "null");
    EXPECT_TRUE(serving_on(port));
    EXPECT_EQ(web_server_state(servers(), "mine"), ServerState::Running);
}

// The headless browser: found, started over its DevTools pipe, driven, and ended with nothing left
// behind; real chromium capturing real pages served by a real node dev server.

#include "platform/crypto.h"
#include "platform/private_folder.h"
#include "platform/read_file.h"
#include "preview/http_url.h"
#include "preview/browser_launch.h"
#include "preview/cdp_browser.h"
#include "preview/cdp_capture.h"
#include "preview/cdp_session.h"
#include "preview/web_checks.h"
#include "serve_fixture.h"
#include "shell/quit.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace ostley;
using namespace ostley::preview;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

namespace {

// Adds to the serving fixture a view of the browser from outside: profile folders are read from
// disk and processes from /proc, without asking the code under test, so a leak shows even when
// that code takes itself to be finished. Pictures are measured by ImageMagick's identify, a
// separate program.
class Browser : public ServeFixture {
protected:
    // A stand-in browser: a script that does what the text says, then exits.
    std::string stand_in(std::string_view name, std::string_view body)
    {
        fs::path script = home.path() / name;
        write_file(script, fmt::format("#!/bin/sh\n{}\n", body));
        fs::permissions(script, fs::perms::owner_all);
        return script.string();
    }

    // The profiles and screenshot folders still there, and the browser processes still running: the
    // browser and every helper it starts name their profile folder on their command line. A killed
    // process needs a moment to go, so the processes get two seconds.
    std::vector<std::string> leftovers()
    {
        std::vector<std::string> found;
        auto base = platform::private_base_folder();
        if (!base)
            return found;
        for (auto const& entry : fs::directory_iterator(*base)) {
            auto name = entry.path().filename().string();
            if (name.starts_with("cdp-") || name.starts_with("shot-"))
                found.push_back(name);
        }
        // Reads /proc anew on each call. The text stops at "cdp-", so processes of every profile
        // under the base folder match, whatever follows in the folder's name.
        auto running = [&] { return processes_naming((fs::path(*base) / "cdp-").string()); };
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // Leaves as soon as nothing runs; after the deadline the scan below reports whatever is
        // still there.
        while (!running().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (auto const& process : running())
            found.push_back(process);
        return found;
    }

    // The processes (this one aside) whose command line holds the text; a zombie's is empty.
    static std::vector<std::string> processes_naming(std::string const& text)
    {
        std::vector<std::string> found;
        std::string self = std::to_string(::getpid());
        for (auto const& entry : fs::directory_iterator("/proc")) {
            auto pid = entry.path().filename().string();
            // Process folders have names made of digits alone; this passes over entries such as
            // "meminfo" and "self".
            if (pid == self || pid.find_first_not_of("0123456789") != std::string::npos)
                continue;
            auto cmdline = platform::read_whole_file(entry.path() / "cmdline");
            // A process may end between the listing and the read, in which case there is no
            // command line and it is passed over. Arguments are separated by NUL bytes, which
            // std::string searches across like any other character.
            if (cmdline && cmdline->find(text) != std::string::npos)
                found.push_back("process " + pid + ": " + cmdline->substr(0, 120));
        }
        return found;
    }

    // The kept browsers' own processes (not their helpers), by pid, with their profile folders.
    std::map<int, std::string> kept_browsers()
    {
        std::map<int, std::string> found;
        auto base = platform::private_base_folder();
        if (!base)
            return found;
        std::string profile_flag = "--user-data-dir=" + (fs::path(*base) / "cdp-").string();
        for (auto const& entry : fs::directory_iterator("/proc")) {
            auto pid = entry.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos)
                continue;
            auto cmdline = platform::read_whole_file(entry.path() / "cmdline");
            // Chromium's helpers carry a --type= argument and its main process does not, so this
            // leaves one entry for each browser.
            if (!cmdline || cmdline->find("--remote-debugging-pipe") == std::string::npos || cmdline->find("--type=") != std::string::npos)
                continue;
            auto at = cmdline->find(profile_flag);
            if (at == std::string::npos)
                continue;
            // Cuts the value at the NUL that ends the argument: "--user-data-dir=/b/cdp-1", NUL,
            // "--x" gives "/b/cdp-1". If it is the last text and no NUL follows, find gives npos
            // and the rest is taken whole.
            auto value = cmdline->substr(at + std::string_view("--user-data-dir=").size());
            found.emplace(std::stoi(pid), value.substr(0, value.find('\0')));
        }
        return found;
    }

    // The program's exit path, as the window's end runs it.
    void run_final_exit()
    {
        shell.state().get<shell::FinalExitSteps>()->run(shell);
    }

    // Width, height and whether the picture holds more than one colour, read by ImageMagick.
    struct Picture {
        int width { 0 };
        int height { 0 };
        bool blank { true };
    };
    Picture picture_of(std::string const& data_url)
    {
        std::string prefix = "data:image/png;base64,";
        EXPECT_TRUE(data_url.starts_with(prefix));
        auto bytes = platform::base64_decode(data_url.substr(prefix.size()));
        EXPECT_TRUE(bytes);
        fs::path file = home.path() / "picture.png";
        std::ofstream(file, std::ios::binary) << *bytes;
        // The output is three numbers, such as "2560 1800 0.08". The last is the spread of the
        // colour values, which is 0 for a picture of a single colour.
        platform::SpawnSpec spec { .program = "identify", .args = { "-format", "%w %h %[fx:standard_deviation]", file.string() },
            .env = platform::current_environment() };
        auto captured = platform::run_capture(spec);
        Picture picture;
        // Stays 0 if the output cannot be read, so an unreadable picture counts as blank.
        double deviation = 0;
        EXPECT_EQ(std::sscanf(captured->out.c_str(), "%d %d %lf", &picture.width, &picture.height, &deviation), 3) << captured->out;
        picture.blank = deviation <= 0.0;
        return picture;
    }

    // The picture's mean red, green and blue, each 0 to 1.
    std::array<double, 3> mean_colour(std::string const& data_url)
    {
        auto bytes = platform::base64_decode(data_url.substr(std::string_view("data:image/png;base64,").size()));
        EXPECT_TRUE(bytes);
        TempFolder folder;
        fs::path file = folder.path() / "colour.png";
        std::ofstream(file, std::ios::binary) << *bytes;
        // Means are taken per channel on a scale of 0 to 1: a pure red picture gives 1, 0, 0.
        platform::SpawnSpec spec { .program = "identify", .args = { "-format", "%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]", file.string() },
            .env = platform::current_environment() };
        auto captured = platform::run_capture(spec);
        std::array<double, 3> colour {};
        EXPECT_EQ(std::sscanf(captured->out.c_str(), "%lf %lf %lf", &colour[0], &colour[1], &colour[2]), 3) << captured->out;
        return colour;
    }

    static std::string page(std::string_view body)
    {
        // The body is an argument and not part of the format string, so braces in its styles and
        // scripts are left alone.
        return fmt::format("<!doctype html><html><head><title>t</title></head><body>{}</body></html>", body);
    }
};

}

TEST(BrowserDiscovery, CandidatesAndTheSearchPath)
{
    TempFolder temp;
    fs::create_directories(temp.path() / "bin");
    // An empty file without an execute bit is enough to be found: the search goes by presence, not
    // by whether the file could run.
    std::ofstream(temp.path() / "bin/chromium") << "";
    // The first folder does not exist, so the search has to go on past it to reach the second.
    std::string path = "/nonexistent:" + (temp.path() / "bin").string();
    EXPECT_EQ(browser_path(std::nullopt, path), "chromium") << "a bare name is answered as written";
    EXPECT_EQ(browser_path(std::string("chromium"), path), "chromium");
    EXPECT_EQ(browser_path(std::string("/no/such/chrome"), path), std::nullopt) << "the chosen browser is the only candidate";
    EXPECT_EQ(browser_path(std::string("bin/chromium"), path), std::nullopt);
    EXPECT_EQ(browser_path(std::nullopt, std::nullopt), std::nullopt) << "without PATH only absolute candidates count";
    EXPECT_EQ(browser_path((temp.path() / "bin/chromium").string(), std::nullopt), (temp.path() / "bin/chromium").string());

    auto as_user = browser_arguments("/p", false);
    // The second argument decides about the sandbox: the flag that turns it off is there with true
    // and absent with false.
    EXPECT_THAT(as_user, ::testing::Not(::testing::Contains("--no-sandbox")));
    EXPECT_THAT(as_user, ::testing::Contains("--remote-debugging-pipe"));
    // A debugging port could be reached by other local processes, while the pipe belongs to the
    // process that launched the browser.
    EXPECT_THAT(as_user, ::testing::Not(::testing::Contains(::testing::StartsWith("--remote-debugging-port"))));
    EXPECT_EQ(as_user.back(), "about:blank");
    EXPECT_THAT(browser_arguments("/p", true), ::testing::Contains("--no-sandbox"));
}

TEST(DevToolsMessages, CommandsAndReplies)
{
    // Without a session the sessionId field is left out altogether, yet empty params are still
    // sent as {}. The texts are compared whole, so the order of the fields counts too.
    EXPECT_EQ(cdp_message(2, "Page.navigate", json::Value::object(), std::nullopt), R"({"id":2,"method":"Page.navigate","params":{}})");
    json::Value params = json::Value::object();
    params.set("url", json::Value("about:blank"));
    EXPECT_EQ(cdp_message(3, "Page.navigate", params, "S1"), R"({"id":3,"method":"Page.navigate","params":{"url":"about:blank"},"sessionId":"S1"})");

    // The answer has two layers: an empty optional means that the message is not the reply to
    // command 5 and reading goes on; otherwise it holds the command's result or its error.
    auto reply = [](std::string_view text) { return reply_for(5, "Page.captureScreenshot", *json::parse(text)); };
    EXPECT_FALSE(reply(R"({"method":"Page.loadEventFired","params":{}})")) << "an event is not the reply";
    EXPECT_FALSE(reply(R"({"id":4,"result":{}})"));
    // An error outweighs a result in the same message. One without a message text is reported as
    // plain "error", and a reply with neither field is a success with a null value.
    EXPECT_EQ(reply(R"({"id":5,"result":{"data":"x"},"error":{"message":"No target"}})")->error().message, "Page.captureScreenshot: No target");
    EXPECT_EQ(reply(R"({"id":5,"error":{"code":1}})")->error().message, "Page.captureScreenshot: error");
    EXPECT_TRUE(reply(R"({"id":5})")->value().is_null());
}

TEST(DeviceCaptures, KeepTheSuccessesInPresetOrder)
{
    auto shot = [](std::set<std::string_view> failing) {
        return [failing](std::string_view device, std::uint32_t, std::uint32_t) -> Result<std::string> {
            if (failing.contains(device))
                return fail(fmt::format("{} failed", device));
            return fmt::format("data:{}", device);
        };
    };
    auto two = device_captures(shot({ "tablet" }));
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[0].device, "desktop");
    EXPECT_EQ((*two)[1].device, "mobile");
    EXPECT_EQ((*two)[1].width, 390u);
    // One success is enough to drop the failures of the others without a word. When nothing
    // succeeds, the error of the first preset is the one reported, here that of the desktop.
    EXPECT_EQ(device_captures(shot({ "desktop", "tablet", "mobile" })).error().message, "desktop failed");
}

TEST(WhiteScreen, RenderedOrNot)
{
    struct Case {
        std::string_view html;
        // Empty when the page counts as rendered.
        std::optional<std::string_view> problem;
    };
    std::string_view const empty_root = R"(mount node (id="root") is empty — the app did not render (white screen))";
    std::string_view const no_content = "page body has no rendered content (white screen)";
    // A mount node is empty if it holds nothing but white space; even a comment inside it counts
    // as content. In the fourth case the filled root settles the matter and the empty app node is
    // not held against the page. Without a mount node the body decides: scripts and styles do not
    // count, while text does, and so does an element with nothing in it.
    Case const cases[] = {
        { R"(<body><div id="root"></div></body>)", empty_root },
        { "<body><div id=\"root\">\n   </div></body>", empty_root },
        { R"(<body><div id="root"><!-- x --></div></body>)", std::nullopt },
        { R"(<body><div id="root"><p>hi</p></div><div id="app"></div></body>)", std::nullopt },
        { R"(<body><div id="app"></div></body>)", R"(mount node (id="app") is empty — the app did not render (white screen))" },
        { "<body><script>let a = '<b>';</script><style>p{}</style></body>", no_content },
        { "<body>Loading</body>", std::nullopt },
        { "<body><span></span></body>", std::nullopt },
        { "<body>  </body>", no_content },
    };
    for (auto const& c : cases)
        EXPECT_EQ(rendered_check(c.html), c.problem) << c.html;
}

TEST_F(Browser, LaunchFailuresAreReportedAndRetriedOnce)
{
    std::string exits = stand_in("exits.sh", "exit 1");
    auto session = open_session(exits);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().message, "the browser exited at launch (exit code: 1)");

    CaptureBrowser browsers;
    auto twice = screenshot_with_retry(browsers, exits, PageSpec { "http://127.0.0.1:1/", 100, 100 }, (home.path() / "x.png").string());
    EXPECT_EQ(twice.error().message, "the browser exited at launch (exit code: 1) (first try: the browser exited at launch (exit code: 1))");
    EXPECT_THAT(leftovers(), ::testing::IsEmpty());

    // A browser named by the variable is the only candidate, so a chromium installed on the
    // machine does not step in. The old value comes back as the scope ends.
    ScopedEnv missing("NESTREL_BROWSER", "/no/such/browser");
    EXPECT_EQ(call("web_smoke", args("", home.path(), "", "http://127.0.0.1:1/")), "error: " + std::string(no_browser_text));
    EXPECT_EQ(call("capture_web", args("", home.path(), "", "http://127.0.0.1:1/")), "error: " + std::string(no_browser_text));
}

// The pipe closes while the browser ends, a moment before the system tells of its exit: the exit
// is asked after until it is told, and what it says is the reason, however the asking falls.
TEST(BrowserExit, TheReasonIsTheExitToldAfterThePipeClosed)
{
    struct Case {
        std::vector<Result<std::optional<int>>> answers; // the last one repeats
        // Empty when the exit gives nothing to report, as with exit code 0.
        std::optional<std::string> reason;
    };
    std::optional<std::string> const exited_1 = "the browser exited at launch (exit code: 1)";
    // An empty answer means that the exit is not known yet and leads to another question; the
    // third case needs three. The last code does not fit a positive int and is held as
    // -2147483645, but is still shown as the unsigned hex number, whereas 1 is shown in decimal.
    std::vector<Case> const cases {
        { { std::optional<int> { 1 } }, exited_1 },
        { { std::optional<int> {}, std::optional<int> { 1 } }, exited_1 },
        { { std::optional<int> {}, std::optional<int> {}, std::optional<int> { 1 } }, exited_1 },
        { { std::optional<int> {}, std::optional<int> { 0 } }, std::nullopt },
        { { std::optional<int> {}, std::optional<int> { 0x80000003 } }, "the browser exited at launch (exit code: 0x80000003)" },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::size_t asked = 0;
        auto const& answers = cases[i].answers;
        // The index stops at the last answer: with two answers the calls get number 0, then 1,
        // then 1 again, however often the question is put.
        auto reason = closed_pipe_reason([&] { return answers[std::min(asked++, answers.size() - 1)]; });
        EXPECT_EQ(reason, cases[i].reason) << "case " << i;
    }
}

TEST_F(Browser, CapturesEachDevicePresetOfARealPage)
{
    ASSERT_TRUE(browser_path()) << "chromium is installed by scripts/install-deps.sh";
    auto dir = site("app", page(R"(<div id="root"><h1 style="color:#c03">Preview</h1><p>served by node</p></div>)"));
    int port = free_port();
    // The call is given a serve command and nothing listens on the port yet, so it has to start
    // the server itself. That is why the server must be gone after it, unlike one started by
    // serve_web under a key.
    std::string reply = call("capture_web_devices", args("", dir, serve_command(port), url_of(port)));
    auto captures = json::parse(reply);
    ASSERT_TRUE(captures && captures->is_array()) << reply;
    ASSERT_EQ(captures->as_array().size(), 3u) << reply.substr(0, 300);
    for (std::size_t i = 0; i < 3; ++i) {
        auto const& capture = captures->as_array()[i];
        // Replies are matched to presets by position, so this also holds the order of the array
        // fixed.
        EXPECT_EQ(capture.find("device")->as_string(), device_presets[i].device);
        auto picture = picture_of(capture.find("data_uri")->as_string());
        // Every page is emulated at twice the pixels of its viewport.
        EXPECT_EQ(picture.width, int(2 * device_presets[i].width)) << device_presets[i].device;
        EXPECT_EQ(picture.height, int(2 * device_presets[i].height)) << device_presets[i].device;
        EXPECT_FALSE(picture.blank) << device_presets[i].device;
    }
    EXPECT_FALSE(serving_on(port)) << "the server started for the captures was ended";
    EXPECT_EQ(kept_browsers().size(), 1u) << "the browser stays for the next capture";
    // The browser outlives the call, so the exit steps have to run before the check for leftovers
    // can find nothing.
    run_final_exit();
    EXPECT_THAT(leftovers(), ::testing::IsEmpty());
}

TEST_F(Browser, SmokeTestsARealPage)
{
    ASSERT_TRUE(browser_path());
    // The root is empty in the served file and filled by the script, so this page passes only if
    // the check looks at the document after its scripts have run.
    auto dir = site("app", page(R"(<div id="root"></div><script>document.getElementById('root').innerHTML = '<p>hi</p>';</script>)"));
    // Goes wrong in three ways, each of which reaches the report by its own route: a script that
    // is not there gives a failed request, console.error gives a logged line, and the undefined
    // call gives an uncaught exception. The root stays empty throughout.
    write_file(dir / "broken.html",
        page(R"(<div id="root"></div><script src="/missing.js"></script><script>console.error('boot failed:', 42); undefinedCall();</script>)"));
    int port = free_port();
    ASSERT_EQ(call("serve_web", args("k", dir, serve_command(port), url_of(port))), quoted(url_of(port)));

    EXPECT_EQ(call("web_smoke", args("", dir, "npm run dev", url_of(port))), quoted("app mounted and painted at " + url_of(port)))
        << "the folder's own preview server is used";
    // The report leads with the rendering problem; the console lines and the failed requests
    // follow as blocks of their own, each after a blank line.
    std::string broken = call("web_smoke", args("", dir, "", url_of(port) + "broken.html"));
    EXPECT_THAT(broken, StartsWith(R"(error: mount node (id="root") is empty — the app did not render (white screen))"));
    EXPECT_THAT(broken, HasSubstr("\n\nConsole errors:\nboot failed: 42\nReferenceError: undefinedCall is not defined"));
    EXPECT_THAT(broken, HasSubstr(fmt::format("\n\nFailed requests:\n404 {}missing.js", url_of(port))));

    std::string single = call("capture_web", args("", dir, "  ", url_of(port)));
    auto picture = picture_of(*json::from_text<std::string>(single));
    // 2560 by 1800 is twice the 1280 by 900 viewport used when no device is named.
    EXPECT_EQ(picture.width, 2560);
    EXPECT_EQ(picture.height, 1800);

    // A free port that nothing is started on, so the connection is refused. The report then names
    // the load error and not an empty page.
    int closed = free_port();
    EXPECT_EQ(call("web_smoke", args("", dir, "", url_of(closed))),
        "error: " + url_of(closed) + " failed to load (net::ERR_CONNECTION_REFUSED)");
    run_final_exit();
    EXPECT_THAT(leftovers(), ::testing::IsEmpty());
    call("stop_web", R"({"key":"k"})");
}

namespace {

// A kept browser whose launches are counted, idle for `idle_limit` before it ends.
struct CountedBrowser {
    explicit CountedBrowser(std::chrono::milliseconds idle_limit = CaptureBrowser::default_idle_limit)
        : browsers(idle_limit, [this](std::string const& browser) {
            // Counted before the launch is tried, so a launch that fails counts as well.
            ++launches;
            return open_session(browser);
        })
    {
    }
    // Declared before the browsers, whose launch function writes to it: it is built first and
    // destroyed last. Atomic because captures on several threads may cause a launch.
    std::atomic<int> launches { 0 };
    CaptureBrowser browsers;
};

bool process_ended(int pid)
{
    // The line reads like "812 (chrome) Z 1": the bracket closes at position 11, and the state
    // letter stands two further on, at 13. A killed child stays as a zombie, state Z, until its
    // parent collects it, so that counts as ended, as does a process with no stat file.
    auto stat = platform::read_whole_file(fmt::format("/proc/{}/stat", pid));
    auto state = stat ? stat->find(") ") : std::string::npos;
    return state == std::string::npos || stat->substr(state + 2, 1) == "Z";
}

}

TEST_F(Browser, CapturesOfAProgramShareOneBrowserUntilItsExit)
{
    ASSERT_TRUE(browser_path());
    auto dir = site("app", page(R"(<div id="root"><h1 style="color:#c03">Kept</h1></div>)"));
    int port = free_port();
    ASSERT_EQ(call("serve_web", args("k", dir, serve_command(port), url_of(port))), quoted(url_of(port)));

    auto single = json::from_text<std::string>(call("capture_web", args("", dir, "", url_of(port))));
    ASSERT_TRUE(single);
    auto kept = kept_browsers();
    ASSERT_EQ(kept.size(), 1u) << "the first capture's browser is kept";
    std::string profile = kept.begin()->second;
    struct stat status {};
    ASSERT_EQ(::stat(profile.c_str(), &status), 0) << profile;
    // The mask strips the file type bits and leaves the permissions.
    EXPECT_EQ(status.st_mode & 0777, 0700u) << "the profile folder is the user's alone";

    auto devices = json::parse(call("capture_web_devices", args("", dir, "npm run dev", url_of(port))));
    ASSERT_TRUE(devices && devices->is_array() && devices->as_array().size() == 3u);
    // Compares pids and profile folders alike, so a browser ended and launched again between the
    // calls would show.
    EXPECT_EQ(kept_browsers(), kept) << "the device captures ran in the same browser";

    run_final_exit();
    EXPECT_THAT(leftovers(), ::testing::IsEmpty()) << "the exit ends the browser and removes its profile";
    EXPECT_FALSE(fs::exists(profile));
    call("stop_web", R"({"key":"k"})");
}

TEST_F(Browser, TheKeptBrowserEndsWhenIdleAndIsReplacedWhenGone)
{
    ASSERT_TRUE(browser_path());
    auto dir = site("app", page(R"(<div id="root"><p>idle</p></div>)"));
    int port = free_port();
    ASSERT_EQ(call("serve_web", args("k", dir, serve_command(port), url_of(port))), quoted(url_of(port)));
    auto idle_limit = std::chrono::milliseconds(1500);
    CountedBrowser counted(idle_limit);
    // No serve command is needed, as the server started above already answers at this address.
    ServeTarget target { dir.string(), "", url_of(port) };

    auto captures = capture_web_devices_body(servers(), counted.browsers, target);
    ASSERT_TRUE(captures) << captures.error().message;
    EXPECT_EQ(captures->size(), 3u);
    EXPECT_EQ(counted.launches, 1) << "the presets of one check in one browser";
    auto idle_since = std::chrono::steady_clock::now();
    auto kept = kept_browsers();
    ASSERT_EQ(kept.size(), 1u);

    // A minute without captures (here a second and a half) ends it with its profile.
    auto profile = kept.begin()->second;
    // Waits for both, as the process and its folder need not go at the same moment. The 20 seconds
    // are only a limit for a browser that does not end; the checks below then fail.
    while ((!kept_browsers().empty() || fs::exists(profile)) && std::chrono::steady_clock::now() - idle_since < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The idle time starts as the last capture lets go, a moment before the call returns.
    EXPECT_GE(std::chrono::steady_clock::now() - idle_since, idle_limit - std::chrono::milliseconds(100)) << "it was not ended before it had been idle";
    EXPECT_THAT(leftovers(), ::testing::IsEmpty());

    ASSERT_TRUE(capture_web_body(counted.browsers, target));
    EXPECT_EQ(counted.launches, 2) << "a capture after the idle end launches a new browser";
    // kept_browsers looks at the whole machine and not at one CaptureBrowser, so this browser has
    // to be gone before the next part can count on finding exactly one.
    counted.browsers.end();

    // A browser that died between two captures: the next capture starts a new one without an error.
    CountedBrowser lasting;
    ASSERT_TRUE(capture_web_body(lasting.browsers, target));
    auto relaunched = kept_browsers();
    ASSERT_EQ(relaunched.size(), 1u);
    int dead = relaunched.begin()->first;
    ASSERT_EQ(::kill(dead, SIGKILL), 0);
    // The signal is sent without waiting for its effect. Going on too early could let the capture
    // meet a browser that is still on its way out.
    while (!process_ended(dead))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto after_kill = capture_web_body(lasting.browsers, target);
    ASSERT_TRUE(after_kill) << after_kill.error().message;
    EXPECT_FALSE(picture_of(*after_kill).blank);
    // One launch for the first capture and one for the replacement; the capture itself was asked
    // for once after the kill.
    EXPECT_EQ(lasting.launches, 2);
    auto replaced = kept_browsers();
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_NE(replaced.begin()->first, dead);
    EXPECT_FALSE(fs::exists(relaunched.begin()->second)) << "the dead browser's profile was removed";

    lasting.browsers.end();
    EXPECT_THAT(leftovers(), ::testing::IsEmpty());
    call("stop_web", R"({"key":"k"})");
}

TEST_F(Browser, ConcurrentCapturesEachGetTheirOwnPage)
{
    ASSERT_TRUE(browser_path());
    // The coloured box covers the whole viewport, so the picture's mean colour tells which page
    // was captured.
    auto dir = site("app", page(R"(<div id="root" style="position:fixed;inset:0;background:#f00">red</div>)"));
    write_file(dir / "blue.html", page(R"(<div id="root" style="position:fixed;inset:0;background:#00f">blue</div>)"));
    int port = free_port();
    ASSERT_EQ(call("serve_web", args("k", dir, serve_command(port), url_of(port))), quoted(url_of(port)));
    CountedBrowser counted;
    // The first capture launches the browser; the others then share it at once.
    ASSERT_TRUE(capture_web_body(counted.browsers, ServeTarget { dir.string(), "", url_of(port) }));

    struct Shot {
        std::string url;
        std::uint32_t width;
        std::uint32_t height;
        bool red;
        // Starts as a failure, so a shot whose thread stored nothing is reported instead of
        // passing for a picture.
        Result<std::string> data { fail("not taken") };
    };
    std::vector<Shot> shots;
    // Gives six different sizes: red at 300, 310 and 320 by 200, blue at 200 by 300, 310 and 320.
    // A picture that went to the wrong caller thus shows by its size even when the colour is
    // right.
    for (int i = 0; i < 3; ++i) {
        shots.push_back({ url_of(port), 300u + 10u * std::uint32_t(i), 200, true });
        shots.push_back({ url_of(port) + "blue.html", 200, 300u + 10u * std::uint32_t(i), false });
    }
    std::vector<std::thread> threads;
    // The lambda refers to the vector's element itself and not to the loop variable, which is gone
    // by the time the thread runs. The vector is complete before the first thread starts, so no
    // element moves, and each thread writes to its own, so no lock is needed.
    for (auto& shot : shots)
        threads.emplace_back([&] { shot.data = device_shot(counted.browsers, shot.url, shot.red ? "red" : "blue", shot.width, shot.height); });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(counted.launches, 1);
    for (auto const& shot : shots) {
        ASSERT_TRUE(shot.data) << shot.url << ": " << shot.data.error().message;
        auto picture = picture_of(*shot.data);
        EXPECT_EQ(picture.width, int(2 * shot.width)) << shot.url;
        EXPECT_EQ(picture.height, int(2 * shot.height)) << shot.url;
        auto colour = mean_colour(*shot.data);
        // The word on the page keeps the mean a little below the pure colour, hence 0.9 and not 1.
        // The opposite channel has to stay near 0, which rules out a mix of the two pages.
        EXPECT_GT(shot.red ? colour[0] : colour[2], 0.9) << shot.url;
        EXPECT_LT(shot.red ? colour[2] : colour[0], 0.1) << shot.url;
    }
    // Ended by hand, since this browser is the test's own and would otherwise still be running
    // when the leftovers are listed.
    counted.browsers.end();
    EXPECT_THAT(leftovers(), ::testing::IsEmpty());
    call("stop_web", R"({"key":"k"})");
}

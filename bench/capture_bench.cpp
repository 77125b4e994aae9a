// Captures of a local page through the program against `chromium --headless --screenshot` of the
// same page at the same size (1280 × 900 CSS pixels at a device scale of 2), side by side in one run.
// A capture waits a fixed second after the page's load before it takes the picture, so the floor of
// a capture is the bare call plus that pause. Timed: the first capture of a program (it launches
// the kept browser), the later ones (they reuse it), and the device captures of a check with the
// folder's preview server running, the first check's and the later checks'. Each figure is the
// median of the rounds; the load average is printed before and after.
// Run: build-bench/bench/bench_capture [rounds]
#include "platform/private_folder.h"
#include "platform/process.h"
#include "preview/browser.h"
#include "preview/browser_launch.h"
#include "preview/cdp_browser.h"
#include "preview/cdp_capture.h"
#include "preview/cdp_session.h"
#include "preview/http_url.h"
#include "preview/web_checks.h"
#include "tools/tool_command.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace ostley;
using namespace ostley::preview;
using Steady = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr double pause_seconds = 1.0;
constexpr int later_captures = 4;

double seconds_since(Steady::time_point start)
{
    return std::chrono::duration<double>(Steady::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

std::string load_average()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return fmt::format("{} {} {} ({} cores)", one, five, fifteen, std::thread::hardware_concurrency());
}

int free_port()
{
    for (int port = 47100; port < 47900; ++port)
        if (!port_answers("127.0.0.1", std::uint16_t(port)))
            return port;
    return 0;
}

std::string page_html()
{
    std::string rows;
    for (int i = 0; i < 40; ++i)
        rows += fmt::format("<li>Row {} of the preview page, with some text to lay out</li>", i);
    return fmt::format(R"(<!doctype html><html><head><style>body{{font-family:sans-serif;margin:2rem}}h1{{color:#803}}</style></head>
<body><div id="root"><h1>Capture bench</h1><ul>{}</ul></div></body></html>)",
        rows);
}

// The bare browser call, with the same switches the program's browser gets for this machine.
double bare_capture(std::string const& browser, std::string const& url, fs::path const& output)
{
    auto profile = *platform::make_private_folder("bench-bare-");
    platform::SpawnSpec spec;
    spec.program = browser;
    spec.args = { "--headless=new", "--user-data-dir=" + profile, "--no-first-run", "--no-default-browser-check", "--disable-gpu",
        "--hide-scrollbars", "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--window-size=1280,900", "--force-device-scale-factor=2", "--screenshot=" + output.string(), url };
    if (::geteuid() == 0)
        spec.args.insert(spec.args.end() - 1, "--no-sandbox");
    spec.env = platform::current_environment();
    spec.stdout_mode = platform::Stdio::Null;
    spec.stderr_mode = platform::Stdio::Null;
    auto start = Steady::now();
    auto child = platform::spawn(spec);
    (void)child->wait();
    double took = seconds_since(start);
    fs::remove_all(profile);
    return took;
}

double timed_capture(CaptureBrowser& browsers, ServeTarget const& target)
{
    auto start = Steady::now();
    auto shot = capture_web_body(browsers, target);
    double took = seconds_since(start);
    if (!shot)
        fmt::print(stderr, "capture failed: {}\n", shot.error().message);
    return took;
}

struct Phases {
    double open { 0 }, load { 0 }, pause { 0 }, shot { 0 }, close { 0 };
};

// A later capture step by step in the kept browser, to tell where its time goes.
Phases later_phases(CaptureBrowser& browsers, std::string const& browser, std::string const& url)
{
    Phases phases;
    auto use = browsers.use(browser);
    auto& session = use->session();
    auto start = Steady::now();
    auto page = open_page(session);
    phases.open = seconds_since(start);
    start = Steady::now();
    (void)load_page(session, *page, PageSpec { url, 1280, 900 });
    phases.load = seconds_since(start);
    start = Steady::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    phases.pause = seconds_since(start);
    start = Steady::now();
    (void)cdp_session(session, "Page.bringToFront", json::Value::object(), page->target);
    json::Value params = json::Value::object();
    params.set("format", json::Value("png"));
    (void)cdp_session(session, "Page.captureScreenshot", params, page->target);
    phases.shot = seconds_since(start);
    start = Steady::now();
    close_page(session, *page);
    phases.close = seconds_since(start);
    return phases;
}

// One figure beside its floor: the seconds beyond the pause as a share of the bare call.
void print_against_floor(std::string_view what, double figure, double bare, double goal)
{
    double share = (figure - pause_seconds) / bare;
    fmt::print("{:<52} {:.3f} s   floor (bare {:.3f} s + pause {:.3f} s) {:.3f} s   beyond the pause {:.2f} x bare (goal <= {:.2f}: {})\n",
        what, figure, bare, pause_seconds, bare + pause_seconds, share, goal, share <= goal ? "met" : "not met");
}

}

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    platform::ignore_sigpipe();
    auto browser = browser_path();
    if (!browser) {
        fmt::print(stderr, "{}\n", no_browser_text);
        return 1;
    }
    fmt::print("load average before: {}\n", load_average());
    auto site = fs::path(*platform::make_private_folder("bench-site-"));
    std::ofstream(site / "index.html") << page_html();
    int port = free_port();
    std::string url = fmt::format("http://127.0.0.1:{}/", port);
    std::string serve = fmt::format("python3 -m http.server {} --bind 127.0.0.1", port);
    ServeTarget direct { site.string(), "", url };

    // A static server for the first part, started once outside the figures.
    platform::SpawnSpec server_spec { .program = "python3", .args = { "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1" },
        .env = platform::current_environment(), .cwd = site.string(), .stdout_mode = platform::Stdio::Null, .stderr_mode = platform::Stdio::Null };
    auto server = platform::spawn(server_spec);
    while (!port_answers("127.0.0.1", std::uint16_t(port)))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    // A warm-up of each, so that both start from a warm file cache.
    bare_capture(*browser, url, site / "warm.png");
    {
        CaptureBrowser warm;
        (void)timed_capture(warm, direct);
    }

    // Each round is a program's first capture (a new holder launches its browser) and the later
    // captures that reuse it, beside a bare call.
    std::vector<double> bare, first, later;
    std::vector<Phases> phases;
    for (int round = 0; round < rounds; ++round) {
        bare.push_back(bare_capture(*browser, url, site / "bare.png"));
        CaptureBrowser browsers;
        first.push_back(timed_capture(browsers, direct));
        for (int capture = 0; capture < later_captures; ++capture)
            later.push_back(timed_capture(browsers, direct));
        phases.push_back(later_phases(browsers, *browser, url));
    }
    server->kill_tree();
    (void)server->wait();

    // The same page behind its own serve command with the folder's preview server running: a
    // check's three presets in the program's one browser, the first check launching it.
    WebServers servers;
    (void)start_dev_server(servers, "bench", site.string(), serve, url, tools::tool_path_env());
    std::vector<double> devices_first, devices_later;
    for (int round = 0; round < rounds; ++round) {
        CaptureBrowser browsers;
        for (int check = 0; check < 3; ++check) {
            auto start = Steady::now();
            auto captures = capture_web_devices_body(servers, browsers, ServeTarget { site.string(), serve, url });
            double each = seconds_since(start) / 3;
            if (!captures || captures->size() != 3)
                fmt::print(stderr, "device capture failed: {}\n", captures ? "fewer than three" : captures.error().message);
            (check == 0 ? devices_first : devices_later).push_back(each);
        }
    }
    browser::stop_all_web_servers(servers);

    auto phase = [&](double Phases::* member) {
        std::vector<double> values;
        for (auto const& p : phases)
            values.push_back(p.*member);
        return median(values);
    };
    double bare_median = median(bare);
    fmt::print("rounds: {} ({} later captures a round)\n", rounds, later_captures);
    fmt::print("{:<52} {:.3f} s\n", "bare chromium --headless --screenshot:", bare_median);
    print_against_floor("capture_web, the program's first capture:", median(first), bare_median, 1.0);
    print_against_floor("capture_web, a later capture:", median(later), bare_median, 0.35);
    fmt::print("  a later capture: open page {:.3f} s, load {:.3f} s, fixed pause {:.3f} s, screenshot {:.3f} s, close page {:.3f} s\n",
        phase(&Phases::open), phase(&Phases::load), phase(&Phases::pause), phase(&Phases::shot), phase(&Phases::close));
    print_against_floor("device capture, first check (a capture):", median(devices_first), bare_median, 1.0);
    print_against_floor("device capture, later checks (a capture):", median(devices_later), bare_median, 0.35);
    fmt::print("load average after: {}\n", load_average());
    fs::remove_all(site);
    return 0;
}

// One capture of a local page through the program against `chromium --headless --screenshot` of the
// same page at the same size (1280 × 900 CSS pixels at a device scale of 2), side by side in one run,
// then a capture whose page needs its dev server: the first one starts the server, later ones reuse
// the folder's running preview server, as the checks do. Each figure is the median of the rounds.
// Run: build-bench/bench/bench_capture [rounds]
#include "platform/private_folder.h"
#include "platform/process.h"
#include "preview/browser.h"
#include "preview/browser_launch.h"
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

double seconds_since(Steady::time_point start)
{
    return std::chrono::duration<double>(Steady::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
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

struct Phases {
    double launch { 0 }, load { 0 }, pause { 0 }, shot { 0 }, end { 0 };
};

// The program's screenshot step by step, to tell where its time goes.
Phases program_phases(std::string const& browser, std::string const& url)
{
    Phases phases;
    auto start = Steady::now();
    auto session = open_session(browser);
    phases.launch = seconds_since(start);
    start = Steady::now();
    auto target = capture_page(**session, PageSpec { url, 1280, 900 });
    phases.load = seconds_since(start);
    start = Steady::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    phases.pause = seconds_since(start);
    start = Steady::now();
    (void)cdp_session(**session, "Page.bringToFront", json::Value::object(), *target);
    json::Value params = json::Value::object();
    params.set("format", json::Value("png"));
    (void)cdp_session(**session, "Page.captureScreenshot", params, *target);
    phases.shot = seconds_since(start);
    start = Steady::now();
    end_session(**session);
    phases.end = seconds_since(start);
    return phases;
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
    auto site = fs::path(*platform::make_private_folder("bench-site-"));
    std::ofstream(site / "index.html") << page_html();
    int port = free_port();
    std::string url = fmt::format("http://127.0.0.1:{}/", port);
    std::string serve = fmt::format("python3 -m http.server {} --bind 127.0.0.1", port);

    // A static server for the first part, started once outside the figures.
    platform::SpawnSpec server_spec { .program = "python3", .args = { "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1" },
        .env = platform::current_environment(), .cwd = site.string(), .stdout_mode = platform::Stdio::Null, .stderr_mode = platform::Stdio::Null };
    auto server = platform::spawn(server_spec);
    while (!port_answers("127.0.0.1", std::uint16_t(port)))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    // A warm-up of each, so that both start from a warm file cache.
    bare_capture(*browser, url, site / "warm.png");
    (void)capture_web_body(ServeTarget { site.string(), "", url });

    std::vector<double> bare, first;
    std::vector<Phases> phases;
    for (int round = 0; round < rounds; ++round) {
        bare.push_back(bare_capture(*browser, url, site / "bare.png"));
        auto start = Steady::now();
        auto shot = capture_web_body(ServeTarget { site.string(), "", url });
        first.push_back(seconds_since(start));
        if (!shot)
            fmt::print(stderr, "capture failed: {}\n", shot.error().message);
        phases.push_back(program_phases(*browser, url));
    }
    server->kill_tree();
    (void)server->wait();

    // The same page behind its own serve command: the first smoke test starts the server for itself,
    // a capture with the folder's preview server running reuses it.
    WebServers servers;
    std::vector<double> with_start, with_reuse;
    for (int round = 0; round < rounds; ++round) {
        auto start = Steady::now();
        (void)capture_web_devices_body(servers, ServeTarget { site.string(), serve, url });
        with_start.push_back(seconds_since(start) / 3);
    }
    (void)start_dev_server(servers, "bench", site.string(), serve, url, tools::tool_path_env());
    for (int round = 0; round < rounds; ++round) {
        auto start = Steady::now();
        (void)capture_web_devices_body(servers, ServeTarget { site.string(), serve, url });
        with_reuse.push_back(seconds_since(start) / 3);
    }
    browser::stop_all_web_servers(servers);

    auto phase = [&](double Phases::* member) {
        std::vector<double> values;
        for (auto const& p : phases)
            values.push_back(p.*member);
        return median(values);
    };
    double bare_median = median(bare);
    fmt::print("rounds: {}\n", rounds);
    fmt::print("bare chromium --headless --screenshot: {:.3f} s\n", bare_median);
    fmt::print("capture_web through the program:       {:.3f} s ({:.2f} x the bare call)\n", median(first), median(first) / bare_median);
    fmt::print("  launch and DevTools pipe {:.3f} s, page load {:.3f} s, fixed pause {:.3f} s, screenshot {:.3f} s, end {:.3f} s\n",
        phase(&Phases::launch), phase(&Phases::load), phase(&Phases::pause), phase(&Phases::shot), phase(&Phases::end));
    fmt::print("  without the fixed pause:             {:.3f} s ({:.2f} x)\n", median(first) - phase(&Phases::pause),
        (median(first) - phase(&Phases::pause)) / bare_median);
    fmt::print("device capture, dev server started per check: {:.3f} s a capture ({:.2f} x)\n", median(with_start), median(with_start) / bare_median);
    fmt::print("device capture, preview server reused:        {:.3f} s a capture ({:.2f} x)\n", median(with_reuse), median(with_reuse) / bare_median);
    fs::remove_all(site);
    return 0;
}

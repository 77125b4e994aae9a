/*
 * Judges whether a page's HTML shows anything and turns pages into image data URLs. The smoke test
 * and the device captures run inside with_served, while the single capture either shoots an
 * address directly or starts a dev server of its own and ends it again. rendered_check supplies
 * both the yes or no that page loading is retried on and the reason given to the user. Captures
 * meet in screenshot_data_url, which has the browser write a file and reads it back, so the
 * ShotFile that owns the file's folder must outlive that call.
 */
#include "preview/web_checks.h"

#include "analysis/image_reading.h"
#include "platform/folder.h"
#include "platform/private_folder.h"
#include "preview/browser_launch.h"
#include "preview/cdp_capture.h"
#include "preview/http_url.h"
#include "preview/served.h"
#include "preview/server_records.h"
#include "tools/tool_command.h"

#include <fmt/format.h>

#include <filesystem>
#include <future>
#include <thread>

namespace ostley::preview {

namespace fs = std::filesystem;

namespace {

    bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    // Removes every block from `open` through the end of the first `close` after it.
    std::string without_blocks(std::string text, std::string_view open, std::string_view close)
    {
        // Each pass erases at least the opening text, so the loop ends. With "<script" and
        // "</script>", "a<script>x</script>b" has start 1 and end 10, so 10 + 9 - 1 = 18
        // characters go and "ab" is left.
        while (true) {
            auto start = text.find(open);
            if (start == std::string::npos)
                return text;
            auto end = text.find(close, start);
            // A block that is never closed is erased to the end of the text, so a cut-off script
            // cannot pass for page content.
            text.erase(start, end == std::string::npos ? std::string::npos : end + close.size() - start);
        }
    }

}

// Looks for a framework's mount node first, and the first one found with a closing '>' settles the
// answer alone. Pages without one are judged by their body: a tag or an ASCII letter or digit
// outside tags, scripts and styles counts as content.
std::optional<std::string> rendered_check(std::string_view html)
{
    for (std::string_view marker : { R"(id="root")", R"(id="app")", R"(id="__next")", R"(id="__nuxt")" }) {
        auto at = html.find(marker);
        if (at == std::string_view::npos)
            continue;
        auto close = html.find('>', at);
        if (close == std::string_view::npos)
            continue;
        std::string_view content = html.substr(close + 1);
        auto first = content.find_first_not_of(" \t\r\n\v\f");
        content = first == std::string_view::npos ? std::string_view {} : content.substr(first);
        // Past the node's own '>' and any whitespace, a closing tag means nothing was mounted:
        // <div id="root"> </div> leaves "</div>" and fails, while <div id="root"><p> leaves "<p>"
        // and passes.
        if (content.starts_with("</"))
            return fmt::format("mount node ({}) is empty — the app did not render (white screen)", marker);
        return std::nullopt;
    }
    // Without a <body tag the whole text is judged, and without </body> find gives npos, so substr
    // keeps everything to the end.
    std::string_view body = html;
    if (auto open = html.find("<body"); open != std::string_view::npos)
        if (auto close = html.find('>', open); close != std::string_view::npos)
            body = html.substr(close + 1);
    body = body.substr(0, body.find("</body>"));
    std::string text = without_blocks(without_blocks(std::string(body), "<script", "</script>"), "<style", "</style>");
    // The letter after '<' tells an opening tag from "</p>" and "<!--", which are not content by
    // themselves.
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '<' && is_ascii_letter(text[i + 1]))
            return std::nullopt;
    // Only closing tags, comments and bare text can be left here. Depth keeps their insides from
    // counting: "<!-- empty --></div>" has letters only at depth 1 and is blank, while "<!-- empty
    // -->Hi" reaches 'H' at depth 0.
    int depth = 0;
    for (char c : text) {
        if (c == '<') {
            ++depth;
        } else if (c == '>') {
            // Held at zero so that a stray '>' in the text cannot push depth below zero, where
            // later letters would no longer count.
            depth = depth > 0 ? depth - 1 : 0;
        } else if (depth == 0 && (is_ascii_letter(c) || (c >= '0' && c <= '9'))) {
            return std::nullopt;
        }
    }
    return "page body has no rendered content (white screen)";
}

bool page_has_content(std::string_view html)
{
    return !rendered_check(html);
}

// Takes the problem by value and appends to it, so a report with two empty lists gives the text
// back unchanged. One console error "x" adds a blank line, "Console errors:" and "x" on its own
// line.
std::string with_page_report(std::string problem, PageReport const& report)
{
    auto section = [&](std::string_view title, std::vector<std::string> const& lines) {
        if (lines.empty())
            return;
        problem += fmt::format("\n\n{}:", title);
        for (auto const& line : lines)
            problem += fmt::format("\n{}", line);
    };
    section("Console errors", report.console_errors);
    section("Failed requests", report.failed_requests);
    return problem;
}

Result<std::string> smoke_check(CaptureBrowser& browsers, std::string const& browser, std::string const& url)
{
    // A white screen usually has its reason in the console or in a request that failed.
    PageReport report;
    // page_has_content is passed as the test for a page worth keeping. The HTML that comes back
    // may still be blank, so it is judged once more below, this time for the reason.
    std::string html = TRY(html_with_retry(browsers, browser, url, page_has_content, &report));
    if (auto problem = rendered_check(html))
        return fail(with_page_report(std::move(*problem), report));
    return fmt::format("app mounted and painted at {}", url);
}

Result<std::string> web_smoke_body(WebServers& servers, CaptureBrowser& browsers, ServeTarget const& target)
{
    // Looked up before with_served, so a missing browser ends the check before any server is asked
    // for.
    auto browser = browser_path();
    if (!browser)
        return fail(std::string(no_browser_text));
    return with_served<std::string>(&servers, target, [&] { return smoke_check(browsers, *browser, target.url); });
}

Result<std::vector<DeviceCapture>> capture_web_devices_body(WebServers& servers, CaptureBrowser& browsers, ServeTarget const& target)
{
    // The whole set of device captures runs inside one with_served call, so the presets share one
    // served target.
    return with_served<std::vector<DeviceCapture>>(&servers, target, [&] {
        return device_captures([&](std::string_view device, std::uint32_t width, std::uint32_t height) {
            return device_shot(browsers, target.url, device, width, height);
        });
    });
}

Result<ShotFile> ShotFile::make(std::string_view label)
{
    std::string folder = TRY(platform::make_private_folder("shot-"));
    // The folder is copied, not moved: the order in which arguments are evaluated is not fixed,
    // and a move could empty it before the path is formatted from it.
    return ShotFile(folder, fmt::format("{}/{}.png", folder, label));
}

ShotFile::ShotFile(std::string folder, std::string path)
    : m_folder(std::move(folder))
    , m_path(std::move(path))
{
}

// Empties the source's folder explicitly, since a plain string move does not promise that. An
// empty folder is the mark of an object that owns nothing, and without it the source's destructor
// could remove the folder the new object still uses.
ShotFile::ShotFile(ShotFile&& other) noexcept
    : m_folder(std::exchange(other.m_folder, {}))
    , m_path(std::exchange(other.m_path, {}))
{
}

ShotFile::~ShotFile()
{
    if (m_folder.empty())
        return;
    (void)platform::remove_path_tree(fs::path(m_folder));
}

// Clears the path before shooting, so an image left there by an earlier capture is not read back
// as the result of this one.
Result<std::string> screenshot_data_url(
    CaptureBrowser& browsers, std::string const& url, std::string const& shot, std::uint32_t width, std::uint32_t height)
{
    auto browser = browser_path();
    if (!browser)
        return fail(std::string(no_browser_text));
    (void)platform::remove_path(shot);
    TRY(screenshot_with_retry(browsers, *browser, PageSpec { url, width, height }, shot));
    auto data_url = analysis::read_image_file(shot);
    if (!data_url)
        return fail(fmt::format("capture produced no image ({}); browser said: ", data_url.error().message));
    return data_url;
}

// The ShotFile lives to the end of the return expression, so the image is already read into the
// returned string when its folder is removed.
Result<std::string> device_shot(
    CaptureBrowser& browsers, std::string const& url, std::string_view device, std::uint32_t width, std::uint32_t height)
{
    auto shot = TRY(ShotFile::make(device));
    return screenshot_data_url(browsers, url, shot.path(), width, height);
}

// Runs a dev server just for one screenshot. Once the server is spawned, every outcome passes
// through the same teardown below, so no early return may be put between the spawn and kill_tree.
Result<std::string> capture_with_dev_server(CaptureBrowser& browsers, ServeTarget const& target, std::string const& shot)
{
    auto prepared = TRY(prepare_dev_command(target.dir, target.serve, tools::tool_path_env()));
    // The output is kept only to say why a server that ended before it came up did so.
    auto child = TRY(spawn_serve_command(target.dir, prepared, true));
    note_started_server(child.id());
    auto log = std::make_shared<ServerLog>();
    std::vector<std::future<void>> readers;
    readers.push_back(pipe_to_log(child.take_stdout(), log));
    readers.push_back(pipe_to_log(child.take_stderr(), log));
    // A command that also installs packages gets 300 seconds more than the usual 45.
    int limit = prepared.installs ? 345 : 45;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit);
    // The timeout is the answer unless the loop replaces it with the screenshot's result or
    // records an exit in ended.
    Result<std::string> result = fail(fmt::format("server at {} did not come up within {}s", target.url, limit));
    std::optional<int> ended;
    if (auto address = parse_http_url(target.url)) {
        while (std::chrono::steady_clock::now() < deadline) {
            if (port_answers(address->host, address->port)) {
                result = screenshot_data_url(browsers, target.url, shot, 1280, 900);
                break;
            }
            // A server that has ended will never answer: waiting out the limit would only hide why.
            if (auto exited = child.peek_exit(); exited && *exited) {
                ended = **exited;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    }
    // The pid is taken before the child is waited for and then names the process group whose end
    // is awaited. The record of the started server is dropped only after that, so it stays in
    // place while processes may still be running.
    int group = child.pid();
    child.kill_tree();
    (void)child.wait();
    platform::wait_for_group_end(group, std::chrono::seconds(2));
    forget_started_server(child.id());
    // One deadline for both readers, so together they hold up the answer by at most 3 seconds
    // here. It gives the last output time to reach the log that is quoted below.
    auto readers_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (auto& reader : readers)
        reader.wait_until(readers_deadline);
    if (ended)
        return std::unexpected(with_server_output(
            Error { fmt::format("server at {} exited before it came up ({})", target.url, exit_status_text(*ended)) }, *log));
    return result;
}

Result<std::string> capture_web_body(CaptureBrowser& browsers, ServeTarget const& target)
{
    auto shot = TRY(ShotFile::make("web"));
    // A serve command of nothing but whitespace counts as none, and the address is then captured
    // as it stands.
    if (target.serve.find_first_not_of(" \t\r\n\v\f") != std::string::npos)
        return capture_with_dev_server(browsers, target, shot.path());
    return screenshot_data_url(browsers, target.url, shot.path(), 1280, 900);
}

}

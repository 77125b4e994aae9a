/*
 * Drives pages in the shared browser to produce screenshots and HTML. A capture borrows the
 * session, opens its own page, loads the URL, takes its result and closes the page; screenshots
 * are then decoded and written to a file. The retry functions wrap this with at most one further
 * try, and errors about the page itself are not retried. That distinction rests on the wording of
 * the error messages, which load_page writes and is_page_load_failure recognises. A PageReport,
 * when given, is filled by an event callback while the page is open.
 */
#include "preview/cdp_capture.h"

#include "platform/crypto.h"
#include "platform/folder.h"

#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <memory>

namespace ostley::preview {

namespace {

    Result<void> write_new_file(std::string const& path, std::string_view bytes)
    {
        std::filesystem::path file(path);
        // A bare name such as "shot.png" has an empty parent path, so the current folder is opened
        // instead.
        auto folder = platform::Folder::open(file.parent_path().empty() ? "." : file.parent_path());
        auto out = folder ? folder->create_file(file.filename().string(), 0600) : std::unexpected(folder.error());
        if (!out)
            return fail(fmt::format("cannot write {}: {}", path, out.error().text));
        if (auto written = platform::write_all(*out, bytes); !written) {
            // The file is closed before it is removed, so a failed write does not leave a partial
            // image behind under the requested name.
            out->reset();
            (void)folder->remove_file(file.filename().string());
            return fail(fmt::format("cannot write {}: {}", path, written.error().text));
        }
        return {};
    }

    json::Value params(std::initializer_list<std::pair<std::string_view, json::Value>> members)
    {
        json::Value object = json::Value::object();
        for (auto const& [key, value] : members)
            object.set(key, value);
        return object;
    }

}

// Registers a callback that fills the report from the page's events. The callback holds a plain
// reference, so the report must outlive the watch, which close_page ends. The URL table is shared
// with the callback and lives as long as it does.
void watch_page_problems(CdpSession& session, std::string const& target, PageReport& report)
{
    auto urls = std::make_shared<std::map<std::string, std::string>>();
    auto note = [](std::vector<std::string>& list, std::string text) {
        // Each list keeps its first 20 entries and drops later ones, so a page that logs in a loop
        // cannot grow the report without bound.
        if (list.size() < 20)
            list.push_back(std::move(text));
    };
    session.watch_events(target, [&report, urls, note](json::Value const& event) {
        std::string_view method = event.find("method")->string_or("");
        json::Value const* params = event.find("params");
        if (!params)
            return;
        auto text_of = [](json::Value const* value, std::string_view key) -> std::string {
            auto const* member = value ? value->find(key) : nullptr;
            return member && member->is_string() ? member->as_string() : std::string();
        };
        if (method == "Runtime.consoleAPICalled" && text_of(params, "type") == "error") {
            std::string line;
            if (auto const* args = params->find("args"); args && args->is_array()) {
                for (auto const& arg : args->as_array()) {
                    std::string part = text_of(&arg, "value");
                    // Only string arguments have a textual value; for the others the description
                    // is used. console.error("retries", 3) thus becomes "retries 3". An argument
                    // with neither adds nothing, not even a space.
                    if (part.empty())
                        part = text_of(&arg, "description");
                    if (!line.empty() && !part.empty())
                        line += ' ';
                    line += part;
                }
            }
            note(report.console_errors, std::move(line));
        } else if (method == "Runtime.exceptionThrown") {
            auto const* details = params->find("exceptionDetails");
            auto const* exception = details ? details->find("exception") : nullptr;
            std::string line = text_of(exception, "description");
            // A thrown value without a description, such as a plain string, falls back to the
            // general text of the exception details.
            note(report.console_errors, line.empty() ? text_of(details, "text") : line);
        } else if (method == "Network.requestWillBeSent") {
            (*urls)[text_of(params, "requestId")] = text_of(params->find("request"), "url");
        } else if (method == "Network.responseReceived") {
            auto const* response = params->find("response");
            auto const* status = response ? response->find("status") : nullptr;
            // HTTP errors arrive as ordinary responses, not as loading failures, so they are
            // picked out by status: 399 passes and 400 is noted.
            if (status && status->is_number() && status->as_f64() >= 400)
                note(report.failed_requests, fmt::format("{} {}", status->as_f64(), text_of(response, "url")));
        } else if (method == "Network.loadingFailed") {
            // The failure event names its request by id alone, so the URL comes from the table
            // filled when the request was sent. For an unknown id the entry has the error text and
            // an empty URL.
            auto found = urls->find(text_of(params, "requestId"));
            std::string url = found == urls->end() ? std::string() : found->second;
            note(report.failed_requests, fmt::format("{} {}", text_of(params, "errorText"), url));
        }
    });
}

// Creates a blank page and attaches to it. The result carries two ids: target_id names the page
// when closing it, and target is the session id that later commands and event watches are
// addressed to.
Result<OpenPage> open_page(CdpSession& session)
{
    auto created = TRY(cdp_session(session, "Target.createTarget", params({ { "url", json::Value("about:blank") } })));
    auto const* target_id = created.find("targetId");
    if (!target_id || !target_id->is_string())
        return fail("the browser opened no page session");
    OpenPage page { .target_id = target_id->as_string() };
    auto attached = cdp_session(session, "Target.attachToTarget", params({ { "targetId", *target_id }, { "flatten", json::Value(true) } }));
    auto const* session_id = attached ? attached->find("sessionId") : nullptr;
    if (!session_id || !session_id->is_string()) {
        // The page already exists at this point, so it is closed on failure too. Its target is
        // still empty, which makes close_page skip the watch that was never set up.
        close_page(session, page);
        if (!attached)
            return std::unexpected(std::move(attached.error()));
        return fail("the browser opened no page session");
    }
    page.target = session_id->as_string();
    return page;
}

void close_page(CdpSession& session, OpenPage const& page)
{
    // Done even when the browser is gone, because the callback refers to a report that the caller
    // may destroy after this.
    if (!page.target.empty())
        session.stop_watching(page.target);
    if (!session.browser_gone())
        (void)cdp_session(session, "Target.closeTarget", params({ { "targetId", json::Value(page.target_id) } }));
}

// Prepares the page, navigates and waits for the load. The order matters: the watch is set before
// the Runtime and Network events are enabled, and both come before navigation, so that problems
// from the very start of the load reach the report.
Result<void> load_page(CdpSession& session, OpenPage const& page, PageSpec const& spec, PageReport* report)
{
    std::string const& target = page.target;
    if (report) {
        watch_page_problems(session, target, *report);
        TRY(cdp_session(session, "Runtime.enable", json::Value::object(), target));
        TRY(cdp_session(session, "Network.enable", json::Value::object(), target));
    }
    // The size is in CSS pixels and the scale factor is 2, so a 1280 by 900 page gives an image of
    // 2560 by 1800 pixels.
    TRY(cdp_session(session, "Emulation.setDeviceMetricsOverride",
        params({ { "width", json::Value(spec.width) }, { "height", json::Value(spec.height) }, { "deviceScaleFactor", json::Value(2) },
            { "mobile", json::Value(false) } }),
        target));
    auto navigated = TRY(cdp_session(session, "Page.navigate", params({ { "url", json::Value(spec.url) } }), target));
    // A navigation that fails, for example on a refused connection, still gets a normal reply; the
    // failure shows only in errorText. The phrases "failed to load" here and "did not finish
    // loading" below are searched for by is_page_load_failure, so they must change together.
    if (auto const* error = navigated.find("errorText"); error && error->is_string())
        return fail(fmt::format("{} failed to load ({})", spec.url, error->as_string()));
    if (!wait_page_loaded(system_clock(), std::chrono::seconds(30), session, target))
        return fail(fmt::format("{} did not finish loading within {}s", spec.url, 30));
    return {};
}

// Runs the expression in the page and answers its result as JSON. An exception in the script
// becomes an error, while a result without a value, such as undefined, gives a default
// json::Value; callers therefore check the type before reading it.
Result<json::Value> evaluate(CdpSession& session, std::string_view target, std::string_view expression)
{
    auto reply = TRY(cdp_session(session, "Runtime.evaluate",
        params({ { "expression", json::Value(expression) }, { "returnByValue", json::Value(true) } }), target));
    if (auto const* exception = reply.find("exceptionDetails")) {
        auto const* text = exception->find("text");
        return fail(fmt::format("page script failed: {}", text && text->is_string() ? text->as_string() : std::string("error")));
    }
    auto const* result = reply.find("result");
    auto const* value = result ? result->find("value") : nullptr;
    return value ? *value : json::Value();
}

bool wait_page_loaded(Clock& clock, std::chrono::milliseconds timeout, CdpSession& session, std::string_view target)
{
    auto deadline = clock.now() + timeout;
    while (true) {
        // The starting blank page is itself "complete", so the address is checked as well. An
        // evaluation that fails counts as not loaded yet and is tried again until the deadline.
        auto loaded = evaluate(session, target, "document.readyState === 'complete' && location.href !== 'about:blank'");
        if (loaded && loaded->is_bool() && loaded->as_bool())
            return true;
        // Checked after the test, so the page is asked at least once even with a timeout of zero.
        if (clock.now() >= deadline)
            return false;
        clock.sleep(std::chrono::milliseconds(50));
    }
}

// Polls the page's HTML until the test accepts it. On false, html still holds the last text read,
// so the caller can use it. Unlike wait_page_loaded, a failed evaluation ends the wait at once
// with its error.
Result<bool> wait_page_html(
    Clock& clock, std::chrono::milliseconds timeout, CdpSession& session, std::string_view target, std::string& html, HtmlTest const& test)
{
    auto deadline = clock.now() + timeout;
    while (true) {
        auto value = TRY(evaluate(session, target, "document.documentElement.outerHTML"));
        html = value.is_string() ? value.as_string() : std::string();
        if (test(html))
            return true;
        if (clock.now() >= deadline)
            return false;
        clock.sleep(std::chrono::milliseconds(50));
    }
}

bool is_page_load_failure(std::string_view error)
{
    return error.find("failed to load") != std::string_view::npos || error.find("did not finish loading") != std::string_view::npos;
}

namespace {

    // Runs the capture on a page of its own in the kept browser. After a failure that is not the
    // page's own, the browser is let go, so that the retry starts a new one.
    template<typename T>
    Result<T> on_new_page(CaptureBrowser& browsers, std::string const& browser, std::function<Result<T>(CdpSession&, OpenPage const&)> const& capture)
    {
        auto use = TRY(browsers.use(browser));
        auto& session = use.session();
        // The lambda gathers failures of open_page and of the capture into one result, so both
        // reach the decision below. The page is closed whether or not the capture succeeded.
        auto captured = [&]() -> Result<T> {
            auto page = TRY(open_page(session));
            auto result = capture(session, page);
            close_page(session, page);
            return result;
        }();
        // The reference stays valid after the discard, since the Use held in this function keeps
        // the session alive until it returns. Captures running in other pages can finish as well.
        if (!captured && !is_page_load_failure(captured.error().message))
            browsers.discard(session);
        return captured;
    }

}

Result<void> capture_screenshot(CaptureBrowser& browsers, std::string const& browser, PageSpec const& spec, std::string const& output)
{
    auto data = TRY(on_new_page<std::string>(browsers, browser, [&](CdpSession& session, OpenPage const& page) -> Result<std::string> {
        TRY(load_page(session, page, spec));
        // Lets a page that renders after its load event paint before it is taken.
        system_clock().sleep(std::chrono::seconds(1));
        TRY(cdp_session(session, "Page.bringToFront", json::Value::object(), page.target));
        auto shot = TRY(cdp_session(session, "Page.captureScreenshot", params({ { "format", json::Value("png") }, { "optimizeForSpeed", json::Value(true) } }), page.target));
        auto const* data = shot.find("data");
        if (!data || !data->is_string())
            return fail("the browser returned no screenshot");
        return data->as_string();
    }));
    // Decoding and writing happen after on_new_page has returned, so the browser is no longer held
    // in use during the file work.
    auto bytes = platform::base64_decode(data);
    if (!bytes)
        return fail("screenshot: the data is not standard base64");
    return write_new_file(output, *bytes);
}

Result<std::string> capture_html(
    CaptureBrowser& browsers, std::string const& browser, std::string const& url, HtmlTest const& test, PageReport* report)
{
    return on_new_page<std::string>(browsers, browser, [&](CdpSession& session, OpenPage const& page) -> Result<std::string> {
        TRY(load_page(session, page, PageSpec { url, 1280, 900 }, report));
        std::string html;
        // Only an error stops the capture here. When the test has not passed after 4 seconds, the
        // false answer is dropped and the HTML last read is returned.
        TRY(wait_page_html(system_clock(), std::chrono::seconds(4), session, page.target, html, test));
        return html;
    });
}

template<typename T>
Result<T> with_retry(std::function<Result<T>()> const& capture)
{
    auto first = capture();
    if (first)
        return first;
    // A page that does not load is reported at once: a new browser would not change that, and a
    // second wait could cost another 30 seconds.
    if (is_page_load_failure(first.error().message))
        return first;
    auto second = capture();
    if (second)
        return second;
    // Both messages are kept, the second try's first, as in "B (first try: A)".
    return fail(fmt::format("{} (first try: {})", second.error().message, first.error().message));
}

// The template's body is visible only in this source file, so each result type used elsewhere
// needs its own instantiation here.
template Result<void> with_retry(std::function<Result<void>()> const&);
template Result<std::string> with_retry(std::function<Result<std::string>()> const&);

Result<void> screenshot_with_retry(CaptureBrowser& browsers, std::string const& browser, PageSpec const& spec, std::string const& output)
{
    return with_retry<void>([&]() -> Result<void> {
        // A first try that failed may have left part of a file.
        (void)platform::remove_path(output);
        return capture_screenshot(browsers, browser, spec, output);
    });
}

Result<std::string> html_with_retry(
    CaptureBrowser& browsers, std::string const& browser, std::string const& url, HtmlTest const& test, PageReport* report)
{
    return with_retry<std::string>([&] {
        // Cleared before each try, so problems seen during a failed first try are not reported
        // along with those of the second.
        if (report)
            *report = PageReport {};
        return capture_html(browsers, browser, url, test, report);
    });
}

// Takes one shot per preset and carries on past failures. If the first preset fails and the second
// succeeds, the result holds just the second and the error is dropped, so callers cannot assume an
// entry for each preset. The first error is returned only when no shot succeeded.
Result<std::vector<DeviceCapture>> device_captures(DeviceShot const& shot)
{
    std::vector<DeviceCapture> captures;
    std::optional<Error> first_error;
    for (auto const& preset : device_presets) {
        auto data = shot(preset.device, preset.width, preset.height);
        if (data)
            captures.push_back(DeviceCapture { std::string(preset.device), preset.width, preset.height, std::move(*data) });
        else if (!first_error)
            first_error = std::move(data.error());
    }
    if (!captures.empty())
        return captures;
    if (first_error)
        return std::unexpected(std::move(*first_error));
    return fail("no screenshot was produced");
}

}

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
        auto folder = platform::Folder::open(file.parent_path().empty() ? "." : file.parent_path());
        auto out = folder ? folder->create_file(file.filename().string(), 0600) : std::unexpected(folder.error());
        if (!out)
            return fail(fmt::format("cannot write {}: {}", path, out.error().text));
        if (auto written = platform::write_all(*out, bytes); !written) {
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

void watch_page_problems(CdpSession& session, PageReport& report)
{
    auto urls = std::make_shared<std::map<std::string, std::string>>();
    auto note = [](std::vector<std::string>& list, std::string text) {
        if (list.size() < 20)
            list.push_back(std::move(text));
    };
    session.on_event = [&report, urls, note](json::Value const& event) {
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
            note(report.console_errors, line.empty() ? text_of(details, "text") : line);
        } else if (method == "Network.requestWillBeSent") {
            (*urls)[text_of(params, "requestId")] = text_of(params->find("request"), "url");
        } else if (method == "Network.responseReceived") {
            auto const* response = params->find("response");
            auto const* status = response ? response->find("status") : nullptr;
            if (status && status->is_number() && status->as_f64() >= 400)
                note(report.failed_requests, fmt::format("{} {}", status->as_f64(), text_of(response, "url")));
        } else if (method == "Network.loadingFailed") {
            auto found = urls->find(text_of(params, "requestId"));
            std::string url = found == urls->end() ? std::string() : found->second;
            note(report.failed_requests, fmt::format("{} {}", text_of(params, "errorText"), url));
        }
    };
}

Result<std::string> capture_page(CdpSession& session, PageSpec const& spec, PageReport* report)
{
    auto created = TRY(cdp_session(session, "Target.createTarget", params({ { "url", json::Value("about:blank") } })));
    json::Value target_id = created.find("targetId") ? *created.find("targetId") : json::Value();
    auto attached = TRY(cdp_session(session, "Target.attachToTarget", params({ { "targetId", target_id }, { "flatten", json::Value(true) } })));
    auto const* session_id = attached.find("sessionId");
    if (!session_id || !session_id->is_string())
        return fail("the browser opened no page session");
    std::string target = session_id->as_string();
    if (report) {
        watch_page_problems(session, *report);
        TRY(cdp_session(session, "Runtime.enable", json::Value::object(), target));
        TRY(cdp_session(session, "Network.enable", json::Value::object(), target));
    }
    TRY(cdp_session(session, "Emulation.setDeviceMetricsOverride",
        params({ { "width", json::Value(spec.width) }, { "height", json::Value(spec.height) }, { "deviceScaleFactor", json::Value(2) },
            { "mobile", json::Value(false) } }),
        target));
    auto navigated = TRY(cdp_session(session, "Page.navigate", params({ { "url", json::Value(spec.url) } }), target));
    if (auto const* error = navigated.find("errorText"); error && error->is_string())
        return fail(fmt::format("{} failed to load ({})", spec.url, error->as_string()));
    if (!wait_page_loaded(system_clock(), std::chrono::seconds(30), session, target))
        return fail(fmt::format("{} did not finish loading within {}s", spec.url, 30));
    return target;
}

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
        auto loaded = evaluate(session, target, "document.readyState === 'complete' && location.href !== 'about:blank'");
        if (loaded && loaded->is_bool() && loaded->as_bool())
            return true;
        if (clock.now() >= deadline)
            return false;
        clock.sleep(std::chrono::milliseconds(50));
    }
}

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

Result<void> capture_screenshot(std::string const& browser, PageSpec const& spec, std::string const& output)
{
    auto session = TRY(open_session(browser));
    auto captured = [&]() -> Result<void> {
        std::string target = TRY(capture_page(*session, spec));
        // Lets a page that renders after its load event paint before it is taken.
        system_clock().sleep(std::chrono::seconds(1));
        TRY(cdp_session(*session, "Page.bringToFront", json::Value::object(), target));
        auto shot = TRY(cdp_session(*session, "Page.captureScreenshot", params({ { "format", json::Value("png") } }), target));
        auto const* data = shot.find("data");
        if (!data || !data->is_string())
            return fail("the browser returned no screenshot");
        auto bytes = platform::base64_decode(data->as_string());
        if (!bytes)
            return fail("screenshot: the data is not standard base64");
        return write_new_file(output, *bytes);
    }();
    end_session(*session);
    return captured;
}

Result<std::string> capture_html(std::string const& browser, std::string const& url, HtmlTest const& test, PageReport* report)
{
    auto session = TRY(open_session(browser));
    auto captured = [&]() -> Result<std::string> {
        std::string target = TRY(capture_page(*session, PageSpec { url, 1280, 900 }, report));
        std::string html;
        TRY(wait_page_html(system_clock(), std::chrono::seconds(4), *session, target, html, test));
        return html;
    }();
    session->on_event = nullptr;
    end_session(*session);
    return captured;
}

template<typename T>
Result<T> with_retry(std::function<Result<T>()> const& capture)
{
    auto first = capture();
    if (first)
        return first;
    std::string const& text = first.error().message;
    if (text.find("failed to load") != std::string::npos || text.find("did not finish loading") != std::string::npos)
        return first;
    auto second = capture();
    if (second)
        return second;
    return fail(fmt::format("{} (first try: {})", second.error().message, first.error().message));
}

template Result<void> with_retry(std::function<Result<void>()> const&);
template Result<std::string> with_retry(std::function<Result<std::string>()> const&);

Result<void> screenshot_with_retry(std::string const& browser, PageSpec const& spec, std::string const& output)
{
    return with_retry<void>([&]() -> Result<void> {
        // A first try that failed may have left part of a file.
        (void)platform::remove_path(output);
        return capture_screenshot(browser, spec, output);
    });
}

Result<std::string> html_with_retry(std::string const& browser, std::string const& url, HtmlTest const& test, PageReport* report)
{
    return with_retry<std::string>([&] {
        if (report)
            *report = PageReport {};
        return capture_html(browser, url, test, report);
    });
}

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

#pragma once

// Pages opened in the kept browser at a viewport size, waited for, and captured as a PNG file or
// as their rendered HTML. Each capture has a page target of its own, closed when it is done. A
// capture that failed for another reason than the page's own load is tried once more with a new
// browser.

#include "base/result.h"
#include "json/value.h"
#include "preview/cdp_browser.h"
#include "preview/cdp_session.h"
#include "preview/clock.h"
#include "preview/preview_records.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::preview {

struct PageSpec {
    std::string url;
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
};

struct DevicePreset {
    std::string_view device;
    std::uint32_t width;
    std::uint32_t height;
};
inline constexpr DevicePreset device_presets[] = { { "desktop", 1280, 800 }, { "tablet", 820, 1180 }, { "mobile", 390, 844 } };

using HtmlTest = std::function<bool(std::string_view html)>;

// What went wrong on a page while it loaded: its console errors and uncaught exceptions, and the
// requests that failed or were answered with an error status. At most 20 of each.
struct PageReport {
    std::vector<std::string> console_errors;
    std::vector<std::string> failed_requests;
};

// Collects the problems of the page target `target` from the session's events (the Runtime and
// Network domains) until the session stops watching it.
void watch_page_problems(CdpSession& session, std::string const& target, PageReport& report);

// A page of its own: its target and the target's session id.
struct OpenPage {
    std::string target_id;
    std::string target;
};

// Opens a page target.
Result<OpenPage> open_page(CdpSession& session);
// Closes the page target; errors are ignored.
void close_page(CdpSession& session, OpenPage const& page);
// Sets the page to the spec's size, navigates it and waits for it to load. With a report, the page's
// problems are collected into it while it loads.
Result<void> load_page(CdpSession& session, OpenPage const& page, PageSpec const& spec, PageReport* report = nullptr);
Result<json::Value> evaluate(CdpSession& session, std::string_view target, std::string_view expression);
bool wait_page_loaded(Clock& clock, std::chrono::milliseconds timeout, CdpSession& session, std::string_view target);
Result<bool> wait_page_html(Clock& clock, std::chrono::milliseconds timeout, CdpSession& session, std::string_view target,
    std::string& html, HtmlTest const& test);

// Whether the error is the page's own load failing (kept; no retry), not the browser's.
bool is_page_load_failure(std::string_view error);

// The page's PNG screenshot written to `output`, a new file.
Result<void> capture_screenshot(CaptureBrowser& browsers, std::string const& browser, PageSpec const& spec, std::string const& output);
Result<std::string> capture_html(CaptureBrowser& browsers, std::string const& browser, std::string const& url, HtmlTest const& test,
    PageReport* report = nullptr);
Result<void> screenshot_with_retry(CaptureBrowser& browsers, std::string const& browser, PageSpec const& spec, std::string const& output);
Result<std::string> html_with_retry(CaptureBrowser& browsers, std::string const& browser, std::string const& url, HtmlTest const& test,
    PageReport* report = nullptr);

// One capture per preset, in preset order; the first error when none succeeded.
using DeviceShot = std::function<Result<std::string>(std::string_view device, std::uint32_t width, std::uint32_t height)>;
Result<std::vector<DeviceCapture>> device_captures(DeviceShot const& shot);

// Runs the capture once and, unless the page itself failed to load, once more.
template<typename T>
Result<T> with_retry(std::function<Result<T>()> const& capture);

}

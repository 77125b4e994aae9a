#pragma once

// The checks of a user's web app: the smoke test (did the app render, or leave a white screen?),
// one capture of the page, and the captures on the device presets.

#include "base/result.h"
#include "preview/browser.h"
#include "preview/cdp_browser.h"
#include "preview/preview_records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::preview {

// Nothing when the page rendered; else the reason it counts as a white screen.
std::optional<std::string> rendered_check(std::string_view html);
bool page_has_content(std::string_view html);

struct PageReport;

// The white-screen text followed by the page's console errors and failed requests, when it had any.
std::string with_page_report(std::string problem, PageReport const& report);

// "app mounted and painted at " + url, or why not.
Result<std::string> smoke_check(CaptureBrowser& browsers, std::string const& browser, std::string const& url);
Result<std::string> web_smoke_body(WebServers& servers, CaptureBrowser& browsers, ServeTarget const& target);
// The presets of one check are taken one after another in the one kept browser.
Result<std::vector<DeviceCapture>> capture_web_devices_body(WebServers& servers, CaptureBrowser& browsers, ServeTarget const& target);
Result<std::string> capture_web_body(CaptureBrowser& browsers, ServeTarget const& target);

// A private folder for one screenshot file, removed with the file when dropped.
class ShotFile {
public:
    static Result<ShotFile> make(std::string_view label);
    ShotFile(ShotFile&& other) noexcept;
    ShotFile& operator=(ShotFile&&) = delete;
    ~ShotFile();
    std::string const& path() const { return m_path; }

private:
    ShotFile(std::string folder, std::string path);
    std::string m_folder;
    std::string m_path;
};

Result<std::string> screenshot_data_url(
    CaptureBrowser& browsers, std::string const& url, std::string const& shot, std::uint32_t width, std::uint32_t height);
Result<std::string> device_shot(
    CaptureBrowser& browsers, std::string const& url, std::string_view device, std::uint32_t width, std::uint32_t height);
Result<std::string> capture_with_dev_server(CaptureBrowser& browsers, ServeTarget const& target, std::string const& shot);

}

#pragma once

// What the browser and preview commands answer the page: captures on device presets, an artifact page
// registered for the preview scheme, a desktop app's captured window and a launched desktop app.
// Written compact, every key present. The image field is `data_uri` in a device capture and
// `data_url` in a window capture.

#include "json/record.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ostley::preview {

struct DeviceCapture {
    std::string device;
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    std::string data_uri;
};

struct PreviewPageResult {
    std::string token; // the preview scheme serves the page's folder under it
    std::string rel;
};

struct DesktopWindowCapture {
    std::uint32_t window_id { 0 };
    std::string owner;
    std::string title;
    std::string path; // where the capture was saved
    std::string data_url;
};

// A web front end found in a workspace: the folder, the command that starts its dev server there,
// and the address it will answer on.
struct WebDetect {
    std::string dir;
    std::string serve;
    std::string url;
};

struct LaunchedApp {
    std::uint32_t pid { 0 };
    std::string owner;
};

}

namespace ostley::json {

template<>
struct Describe<preview::DeviceCapture> {
    using R = preview::DeviceCapture;
    static constexpr std::string_view name = "DeviceCapture";
    static constexpr auto fields = std::tuple {
        field("device", &R::device),
        field("width", &R::width),
        field("height", &R::height),
        field("data_uri", &R::data_uri),
    };
};

template<>
struct Describe<preview::PreviewPageResult> {
    using R = preview::PreviewPageResult;
    static constexpr std::string_view name = "PreviewPageResult";
    static constexpr auto fields = std::tuple { field("token", &R::token), field("rel", &R::rel) };
};

template<>
struct Describe<preview::DesktopWindowCapture> {
    using R = preview::DesktopWindowCapture;
    static constexpr std::string_view name = "DesktopWindowCapture";
    static constexpr auto fields = std::tuple {
        field("window_id", &R::window_id),
        field("owner", &R::owner),
        field("title", &R::title),
        field("path", &R::path),
        field("data_url", &R::data_url),
    };
};

template<>
struct Describe<preview::WebDetect> {
    using R = preview::WebDetect;
    static constexpr std::string_view name = "WebDetect";
    static constexpr auto fields = std::tuple { field("dir", &R::dir), field("serve", &R::serve), field("url", &R::url) };
};

template<>
struct Describe<preview::LaunchedApp> {
    using R = preview::LaunchedApp;
    static constexpr std::string_view name = "LaunchedApp";
    static constexpr auto fields = std::tuple { field("pid", &R::pid), field("owner", &R::owner) };
};

}

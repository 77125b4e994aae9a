#pragma once

#include <mutex>

namespace ostley::desktop_apps {

// Desktop apps launched or attached for preview.
struct DesktopApps {
    std::mutex mutex;
};

}

#pragma once

// Whether this machine's distribution offers a package, so that advice to run "sudo apt install X"
// is given only where X exists (gitleaks, for one, is no Debian 12 package).

#include "tools/toolchain_check.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::tools {

// True when `apt-cache policy <package>`, run through the probe, names a candidate version. A machine
// without apt, or a package apt does not know, gives false.
bool distribution_has_package(ToolProbe const& probe, std::string_view package);

// The words that send the user to the distribution's package manager, asking each package once.
class PackageWords {
public:
    explicit PackageWords(ToolProbe probe)
        : m_probe(std::move(probe))
    {
    }

    bool has(std::string const& package);
    // "sudo apt install <packages>" when the distribution has them all, else nothing.
    std::optional<std::string> apt_command(std::vector<std::string> const& packages);
    // "Install <tool> with your distribution's package manager (sudo apt install …), then check again.",
    // without the parenthesis when the packages are not all there.
    std::string install_words(std::string_view tool, std::vector<std::string> const& packages);

private:
    ToolProbe m_probe;
    std::map<std::string, bool, std::less<>> m_known;
};

}

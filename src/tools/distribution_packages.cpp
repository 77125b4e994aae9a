/*
 * Asks apt, through a probe, whether packages can be installed, and words the install advice
 * accordingly. PackageWords remembers each answer, and install_words falls back to advice without
 * a command when apt_command gives none.
 */
#include "tools/distribution_packages.h"

#include "tools/text.h"

#include <fmt/format.h>

namespace ostley::tools {

bool distribution_has_package(ToolProbe const& probe, std::string_view package)
{
    auto answer = probe({ "apt-cache", "policy", std::string(package) });
    if (!answer)
        return false;
    // "  Candidate: 2.23.0-1+b3", or "  Candidate: (none)" for a package known but not installable.
    for (auto line : split_lines(*answer)) {
        auto at = line.find("Candidate:");
        if (at == std::string_view::npos)
            continue;
        // 10 is the length of "Candidate:", so "  Candidate: (none)" leaves " (none)". The first
        // such line decides the answer.
        auto value = line.substr(at + 10);
        auto first = value.find_first_not_of(" \t");
        return first != std::string_view::npos && value.substr(first) != "(none)";
    }
    return false;
}

bool PackageWords::has(std::string const& package)
{
    // Negative answers are kept too, so a package that becomes available later is noticed only by
    // a new object.
    auto known = m_known.find(package);
    if (known == m_known.end())
        known = m_known.emplace(package, distribution_has_package(m_probe, package)).first;
    return known->second;
}

std::optional<std::string> PackageWords::apt_command(std::vector<std::string> const& packages)
{
    if (packages.empty())
        return std::nullopt;
    std::string command = "sudo apt install";
    for (auto const& package : packages) {
        // One missing package drops the whole command, because apt would refuse the complete
        // request; the packages after it are not asked about.
        if (!has(package))
            return std::nullopt;
        command += " " + package;
    }
    return command;
}

std::string PackageWords::install_words(std::string_view tool, std::vector<std::string> const& packages)
{
    if (auto command = apt_command(packages))
        return fmt::format(
            "Install {} with your distribution's package manager ({}), then check again.", tool, *command);
    return fmt::format("Install {} with your distribution's package manager, then check again.", tool);
}

}

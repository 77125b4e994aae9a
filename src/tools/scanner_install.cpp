/*
 * Turns a scanner name into a Decision by trying per-user install commands in a fixed order. The
 * machine is reached only through the InstallEnv callbacks, so this code starts no process and
 * reads no clock itself. Candidates whose program does not answer are dropped first; the rest run
 * until one exits with 0 or fails in a way that ends the attempt. Every Skipped result carries the
 * manual hint, worked out before anything runs.
 */
#include "tools/scanner_install.h"

#include <fmt/format.h>

#include <algorithm>

namespace ostley::tools {

namespace {

    std::string lower(std::string text)
    {
        // Changes ASCII letters only, whatever the locale; other bytes, UTF-8 sequences included,
        // pass through unchanged.
        for (auto& c : text)
            c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        return text;
    }

    // "a", "a or b", "a, b or c".
    std::string either(std::vector<std::string> const& names)
    {
        std::string text;
        for (std::size_t at = 0; at < names.size(); ++at) {
            if (at > 0)
                text += at + 1 == names.size() ? " or " : ", ";
            text += names[at];
        }
        return text;
    }

    // The one exit code of a per-user installer that means only the administrator can install it.
    constexpr std::uint32_t needs_elevation_code = 0x8A150010;

    bool needs_administrator(InstallRun const& run)
    {
        auto transcript = lower(run.transcript);
        // The exit code is signed while the constant lies above the signed 32-bit range, so the
        // code is cast before comparing: -1978335216 becomes 0x8A150010. The text tests cover
        // installers that say it only in words, and "elevat" matches both "elevated" and
        // "elevation".
        return std::uint32_t(run.exit_code) == needs_elevation_code || transcript.contains("administrator")
            || transcript.contains("elevat") || transcript.contains("no applicable installer");
    }

    // Debian 12 and its kind refuse `pip install --user` into the system's Python (PEP 668).
    bool externally_managed(InstallRun const& run)
    {
        return lower(run.transcript).contains("externally-managed-environment");
    }

}

std::optional<std::vector<InstallCommand>> scanner_install_candidates(std::string_view name)
{
    // gitleaks is no package of several distributions and needs no Python: Homebrew installs it for
    // the user where it is there; the manual hint covers the rest.
    if (name == "gitleaks")
        return std::vector<InstallCommand> { { "brew", "install", "gitleaks" } };
    if (name == "semgrep" || name == "pip-audit") {
        std::string scanner(name);
        // The order is the preference: pipx comes first, and pip is reached only when pipx is
        // absent or its run fails.
        return std::vector<InstallCommand> {
            { "pipx", "install", scanner },
            { "python3", "-m", "pip", "install", "--user", scanner },
        };
    }
    return std::nullopt;
}

std::string scanner_manual_hint(std::string_view name, std::function<bool(std::string_view)> const& has_package)
{
    if (name == "gitleaks") {
        if (has_package("gitleaks"))
            return "sudo apt install gitleaks";
        // A release downloaded by hand, never a script piped into a shell.
        return "download a release from https://github.com/gitleaks/gitleaks/releases, check it against the release's "
               "checksums file and put the gitleaks program in ~/.local/bin";
    }
    if (has_package("pipx"))
        return fmt::format("pipx install {0} (pipx itself: sudo apt install pipx; or in a virtual environment: python3 "
                           "-m pip install {0})",
            name);
    return fmt::format("pipx install {0} (or in a virtual environment: python3 -m pip install {0})", name);
}

Decision install_scanner(std::string_view name, InstallEnv const& env, std::uint64_t at)
{
    auto hint = scanner_manual_hint(name, env.has_package);
    // A name without a plan becomes an empty list here, so it ends as Skipped below and not as an
    // error.
    auto candidates = scanner_install_candidates(name).value_or(std::vector<InstallCommand> {});
    std::vector<InstallCommand> usable;
    for (auto const& candidate : candidates) {
        if (!candidate.empty() && env.is_available(candidate.front()))
            usable.push_back(candidate);
    }

    if (usable.empty()) {
        std::vector<std::string> programs;
        for (auto const& candidate : candidates) {
            // Each program is named once, however many candidates start with it. With neither pipx
            // nor python3 present, the reason ends in " (pipx or python3)".
            if (!candidate.empty() && std::ranges::find(programs, candidate.front()) == programs.end())
                programs.push_back(candidate.front());
        }
        auto which = programs.empty() ? std::string() : fmt::format(" ({})", either(programs));
        return decision::Skipped {
            fmt::format("Vemra found no per-user installer for {} on this machine{}", name, which), hint, at
        };
    }

    std::string last_error;
    for (auto const& candidate : usable) {
        auto run = env.run_install_command(candidate);
        if (!run) {
            // A command that could not be run does not end the attempt; the next candidate still
            // gets its turn.
            last_error = run.error().message;
            continue;
        }
        if (run->exit_code == 0) {
            // Exit code 0 alone is not enough: the scanner must also report a version. If it does
            // not, the attempt ends here and no further candidate is installed on top.
            if (auto version = env.installed_version())
                return decision::Installed { std::move(*version), at };
            return decision::Skipped { fmt::format("the install finished but {} still does not run", name), hint, at };
        }
        // Tested before the administrator case, so a transcript that matches both gives the advice
        // about pipx. Both cases return at once, without trying the candidates that are left.
        if (externally_managed(*run))
            return decision::Skipped {
                fmt::format("this system's Python takes no per-user installs (externally-managed-environment), so {} "
                            "needs pipx or a virtual environment",
                    name),
                hint, at
            };
        if (needs_administrator(*run))
            return decision::Skipped { fmt::format("{} needs an admin install", name), hint + " (as an administrator)",
                at };
        // Overwritten by each later failure, so the reason names the last one: pipx with exit 1
        // and then pip with exit 2 gives "failed (exit 2)".
        last_error = fmt::format("exit {}", run->exit_code);
    }
    return decision::Skipped { fmt::format("the per-user install of {} failed ({})", name, last_error), hint, at };
}

}

#include "signin/cli_routing.h"

#include "platform/known_folders.h"
#include "platform/system_error.h"
#include "signin/api.h"
#include "signin/credential_store.h"
#include "signin/service_settings.h"
#include "signin/signin_records.h"
#include "signin/text_rules.h"
#include "tools/text.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

namespace ostley::signin {

namespace {

// Both streams to their end, read together so that a child filling one of them never stalls.
void drain(platform::Fd& out_fd, platform::Fd& err_fd, std::string& out, std::string& err)
{
    char chunk[8192];
    while (out_fd || err_fd) {
        pollfd fds[2] { { out_fd ? out_fd.get() : -1, POLLIN, 0 }, { err_fd ? err_fd.get() : -1, POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            auto& fd = i == 0 ? out_fd : err_fd;
            auto n = ::read(fd.get(), chunk, sizeof chunk);
            if (n > 0)
                (i == 0 ? out : err).append(chunk, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                fd.reset();
        }
    }
}

}

std::string mask_key(std::string_view text, std::string_view key)
{
    if (key.empty())
        return std::string(text);
    auto const mask = fmt::format("{}\u2026", service_key_prefix);
    std::string out;
    for (;;) {
        auto at = text.find(key);
        if (at == std::string_view::npos)
            break;
        out.append(text.substr(0, at));
        out.append(mask);
        text.remove_prefix(at + key.size());
    }
    out.append(text);
    return out;
}

Result<std::string> run_nestrelctl_repair(platform::SpawnSpec spec, std::string_view gateway_url, std::string_view key)
{
    spec.args = { "repair", "--key-stdin", std::string(gateway_url), "--with-claude-codex" };
    spec.stdin_mode = platform::Stdio::Pipe;
    spec.stdout_mode = platform::Stdio::Pipe;
    spec.stderr_mode = platform::Stdio::Pipe;
    auto child = platform::spawn(spec);
    if (!child)
        return fail(fmt::format("couldn't run nestrelctl: {}", child.error().message));
    std::string line = fmt::format("{}\n", key);
    auto written = child->write_stdin(line);
    wipe_string(line);
    child->close_stdin();
    if (!written) {
        child->kill_tree();
        (void)child->wait();
        return std::unexpected(std::move(written.error()));
    }
    std::string out;
    std::string err;
    drain(child->stdout_pipe(), child->stderr_pipe(), out, err);
    auto code = child->wait();
    if (!code)
        return std::unexpected(std::move(code.error()));
    auto masked = mask_key(tools::decode_utf8_lossy(out) + tools::decode_utf8_lossy(err), key);
    wipe_string(out);
    wipe_string(err);
    if (*code != 0)
        return fail(fmt::format("nestrelctl repair failed: {}", trim_white(masked)));
    return masked;
}

Result<std::string> route_cli_body()
{
    auto credentials = load_gateway_credentials();
    if (!credentials)
        return fail("signin:no_key");
    // On this system the search path is the program's own PATH; the child keeps it as it is.
    std::optional<std::string_view> search_path;
    if (char const* path = std::getenv("PATH"); path && *path)
        search_path = path;
    auto tool = locate_nestrelctl(search_path, platform::home_folder());
    if (!tool) {
        wipe_string(credentials->key);
        return fail("signin:no_nestrelctl");
    }
    platform::SpawnSpec spec;
    spec.program = tool->string();
    spec.env = platform::current_environment();
    auto result = run_nestrelctl_repair(std::move(spec), credentials->url, credentials->key);
    wipe_string(credentials->key);
    return result;
}

}

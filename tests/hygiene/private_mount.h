#pragma once

// Runs a check in a child with a mount namespace of its own and a tmpfs mounted at a folder, so that
// nothing outside the child sees the mount.

#include <filesystem>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

enum class MountedCheck { Held, Failed, NoNamespace };

inline MountedCheck with_tmpfs_at(std::filesystem::path const& folder, std::function<bool()> const& check)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", folder.c_str(), "tmpfs", 0, nullptr) != 0)
            ::_exit(77);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        return MountedCheck::NoNamespace;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? MountedCheck::Held : MountedCheck::Failed;
}

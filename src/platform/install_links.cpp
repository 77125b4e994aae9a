/*
 * Creates and reads symbolic links relative to an open folder's descriptor, so the folder's path
 * is not resolved again, and checks by path whether a folder can be changed.
 */
#include "platform/install_links.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace ostley::platform {

namespace {

    // A slash or ".." could lead out of the folder, and a zero byte would cut the name short in
    // the system call.
    bool one_component(std::string_view name)
    {
        return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
            && name.find('\0') == std::string_view::npos;
    }

    FileError system_error_at(Folder const& folder, std::string_view name, int error)
    {
        return FileError { error == EEXIST ? FileFailure::Exists : error == ENOENT ? FileFailure::NotFound : FileFailure::System,
            folder.display() + "/" + std::string(name), std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")" };
    }

}

FileResult<void> make_link(Folder const& folder, std::string_view name, std::string const& target)
{
    if (!one_component(name))
        return std::unexpected(FileError { FileFailure::Outside, folder.display() + "/" + std::string(name), "not a single name" });
    if (::symlinkat(target.c_str(), folder.fd().get(), std::string(name).c_str()) != 0)
        return std::unexpected(system_error_at(folder, name, errno));
    return {};
}

std::optional<std::string> link_target(Folder const& folder, std::string_view name)
{
    if (!one_component(name))
        return std::nullopt;
    char buffer[PATH_MAX];
    auto length = ::readlinkat(folder.fd().get(), std::string(name).c_str(), buffer, sizeof buffer);
    // readlinkat adds no terminator and cuts long targets silently, so a result that fills the
    // buffer is refused as possibly incomplete.
    if (length <= 0 || std::size_t(length) >= sizeof buffer)
        return std::nullopt;
    return std::string(buffer, std::size_t(length));
}

bool owned_and_writable(std::filesystem::path const& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    // Changing a folder's entries takes both write and search permission. Ownership is tested
    // separately because permission bits can admit other users.
    return info.st_uid == ::geteuid() && ::access(path.c_str(), W_OK | X_OK) == 0;
}

}

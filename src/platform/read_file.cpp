/*
 * Opens the path first and judges the open descriptor, so the file that is checked is the one that
 * is read. The limit is tested against the reported size and again for each chunk.
 */
#include "platform/read_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostley::platform {

std::optional<std::string> read_whole_file(std::filesystem::path const& path, std::uint64_t limit)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::optional<std::string> bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && std::uint64_t(info.st_size) <= limit) {
        bytes.emplace();
        char buffer[65536];
        for (;;) {
            ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0) {
                bytes.reset();
                break;
            }
            if (count == 0)
                break;
            // The subtraction cannot wrap, because the text never grows past the limit: with a
            // limit of 100 and 90 bytes held, a chunk of 11 is refused.
            if (std::uint64_t(count) > limit - bytes->size()) {
                bytes.reset();
                break;
            }
            bytes->append(buffer, std::size_t(count));
        }
    }
    ::close(fd);
    return bytes;
}

}

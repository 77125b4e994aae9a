/*
 * Stores the new descriptor first, then closes the old one unless negative.
 */
#include "platform/fd.h"

#include <unistd.h>

namespace ostley::platform {

void Fd::reset(int fd)
{
    int old = std::exchange(m_fd, fd);
    if (old >= 0)
        ::close(old);
}

}

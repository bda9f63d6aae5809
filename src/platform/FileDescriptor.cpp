/*
 * close() stops owning the descriptor before it reports the result, so the destructor's later call
 * does nothing.
 */
#include "platform/FileDescriptor.h"

#include <unistd.h>

namespace orv::platform {

FileDescriptor::FileDescriptor(int fd)
    : m_fd(fd) {}

FileDescriptor::~FileDescriptor() {
    close();
}

bool FileDescriptor::close() {
    if (m_fd < 0)
        return true;
    const int result = ::close(m_fd);
    m_fd = -1;
    return result == 0;
}

} // namespace orv::platform

#pragma once

namespace orv::platform {

// Owns a POSIX file descriptor and closes it when it goes, unless closed before.
class FileDescriptor {
public:
    // Takes `fd` as open() or mkstemp() returned it: a negative one owns nothing.
    explicit FileDescriptor(int fd);
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // False when close() failed, which for a written file can mean its data was not stored.
    // Nothing is owned afterwards either way.
    bool close();

private:
    int m_fd;
};

} // namespace orv::platform

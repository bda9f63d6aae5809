#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orv::platform {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    bool close() {
        if (m_fd < 0)
            return true;
        const int result = ::close(m_fd);
        m_fd = -1;
        return result == 0;
    }

private:
    int m_fd;
};

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// A file being replaced keeps the permissions its owner gave it.
mode_t currentMode(const std::filesystem::path& target) {
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        return info.st_mode & 07777;
    return 0644;
}

bool fail(std::string* error, const std::string& what, const std::filesystem::path& path) {
    if (error != nullptr)
        *error = what + " " + path.string() + ": " + std::strerror(errno);
    return false;
}

} // namespace

bool AtomicFile::write(const std::filesystem::path& target, std::string_view data,
                       std::string* error, std::optional<mode_t> mode) {
    const auto folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();

    FileDescriptor fd(::mkstemp(pattern.data()));
    if (!fd.valid())
        return fail(error, "Cannot create a temporary file beside", target);
    const std::filesystem::path temp(pattern);

    const auto discard = [&](const std::string& what) {
        const bool result = fail(error, what, target);
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return result;
    };

    if (::fchmod(fd.get(), mode.value_or(currentMode(target))) != 0)
        return discard("Cannot set permissions of");
    if (!writeAll(fd.get(), data))
        return discard("Cannot write");
    if (::fsync(fd.get()) != 0)
        return discard("Cannot flush");
    if (!fd.close())
        return discard("Cannot close");
    if (::rename(temp.c_str(), target.c_str()) != 0)
        return discard("Cannot replace");
    return true;
}

} // namespace orv::platform

/*
 * Reads and sets file time stamps as signed nanosecond counts, and waits for the file system's
 * clock to pass a given stamp. Failures throw std::runtime_error rather than returning a sentinel.
 * waitForFileClockPast measures time by touching a throwaway file, so it sees the same clock and
 * rounding as files written by the code under test.
 */
#include "support/FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace orv::test {

namespace {

std::int64_t nanoseconds(const struct timespec& time) {
    // For example tv_sec 2 and tv_nsec 5 give 2000000005.
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

struct timespec timespecOf(std::int64_t ns) {
    struct timespec time {};
    // The inverse of nanoseconds() for non-negative counts: 2000000005 splits back into 2 s and 5
    // ns.
    time.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    time.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    return time;
}

// Owns a descriptor and closes it when the scope ends, also when an exception leaves it.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

struct stat statOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw std::runtime_error("cannot stat " + path.string());
    return info;
}

} // namespace

std::int64_t modifiedNs(const std::filesystem::path& path) {
    return nanoseconds(statOf(path).st_mtim);
}

std::int64_t changedNs(const std::filesystem::path& path) {
    return nanoseconds(statOf(path).st_ctim);
}

void setModifiedNs(const std::filesystem::path& path, std::int64_t ns) {
    const struct timespec times[2] = {timespecOf(ns), timespecOf(ns)};
    // Flag 0 follows a link and sets the times of its target.
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        throw std::runtime_error("cannot set times of " + path.string());
}

void waitForFileClockPast(const std::filesystem::path& folder, std::int64_t ns) {
    const std::filesystem::path probe = folder / ".clock-probe";
    {
        // O_CREAT without O_TRUNC reuses a probe left behind by an earlier run.
        const Descriptor fd(::open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        if (fd.get() < 0)
            throw std::runtime_error("cannot create " + probe.string());
        struct stat info {};
        do {
            // Now, in the file system's own clock and granularity.
            if (::futimens(fd.get(), nullptr) != 0 || ::fstat(fd.get(), &info) != 0)
                throw std::runtime_error("cannot touch " + probe.string());
        } while (nanoseconds(info.st_ctim) <= ns);
    }
    // The block above has already closed the descriptor when the probe is removed.
    std::filesystem::remove(probe);
}

} // namespace orv::test

/*
 * Records, through inotify, which files below a folder tree get opened: watch() registers the root
 * and each real subfolder and maps every watch descriptor to its folder, and takeOpened() drains
 * the queued events into root-relative paths. The descriptor is non-blocking, so draining stops
 * once the queue is empty instead of waiting.
 */
#include "support/FileOpenWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace orv::test {

namespace fs = std::filesystem;

// A failed init leaves m_fd negative: watch() then returns false, and takeOpened() gets a read
// error at once and returns an empty set.
FileOpenWatch::FileOpenWatch()
    : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

FileOpenWatch::~FileOpenWatch() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FileOpenWatch::watch(const fs::path& root) {
    if (m_fd < 0)
        return false;
    m_root = root;
    auto add = [this](const fs::path& folder) {
        const int wd = ::inotify_add_watch(m_fd, folder.c_str(), IN_OPEN | IN_ONLYDIR);
        if (wd < 0)
            return false;
        m_folders[wd] = folder;
        return true;
    };
    if (!add(root))
        return false;
    // Links to folders are skipped, so only folders that really lie under root are watched.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_directory() && !entry.is_symlink() && !add(entry.path()))
            return false;
    }
    return true;
}

std::set<std::string> FileOpenWatch::takeOpened() {
    // The kernel queues an event before open() returns, so everything opened so far is there.
    std::set<std::string> opened;
    alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
    for (;;) {
        const ssize_t count = ::read(m_fd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        // Each record is a fixed header plus `len` bytes of NUL-padded name, so the next record
        // starts sizeof event + len further on.
        for (ssize_t offset = 0; offset < count;) {
            inotify_event event{};
            std::memcpy(&event, buffer.data() + offset, sizeof event);
            const char* name = buffer.data() + offset + sizeof event;
            offset += static_cast<ssize_t>(sizeof event + event.len);
            // Opens of a folder itself, and events without a name, name no file to report.
            if ((event.mask & IN_ISDIR) != 0 || event.len == 0)
                continue;
            const auto folder = m_folders.find(event.wd);
            if (folder != m_folders.end())
                opened.insert((folder->second / name).lexically_relative(m_root).generic_string());
        }
    }
    return opened;
}

} // namespace orv::test

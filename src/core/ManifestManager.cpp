#include "core/ManifestManager.h"

#include "core/Sha256.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace orv::core {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHashBufferSize = 65536;

class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const fs::path& path)
        : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ReadOnlyFile() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // A folder opens on POSIX but has no bytes to hash; it counts as unopenable.
    bool isOpenFile() const {
        struct stat info {};
        return m_fd >= 0 && ::fstat(m_fd, &info) == 0 && !S_ISDIR(info.st_mode);
    }

    // Bytes read, 0 at the end, -1 on a read error.
    ssize_t read(char* buffer, std::size_t size) const {
        ssize_t count;
        do {
            count = ::read(m_fd, buffer, size);
        } while (count < 0 && errno == EINTR);
        return count;
    }

private:
    int m_fd;
};

} // namespace

ManifestManager::ManifestManager(QObject* parent)
    : QObject(parent) {}

std::string ManifestManager::sha256File(const fs::path& path) {
    const ReadOnlyFile file(path);
    if (!file.isOpenFile()) {
        spdlog::error("Cannot open file for hashing: {}", path.string());
        return {};
    }
    Sha256 digest;
    std::vector<char> buffer(kHashBufferSize);
    for (;;) {
        const ssize_t count = file.read(buffer.data(), buffer.size());
        if (count == 0)
            break;
        if (count < 0) {
            // A digest of the bytes before the error would name content the file does not have.
            spdlog::error("Cannot read file for hashing: {}", path.string());
            return {};
        }
        if (!digest.update(buffer.data(), static_cast<std::size_t>(count)))
            return {};
    }
    return digest.finish();
}

std::string ManifestManager::sha256File(const std::string& utf8Path) {
    return sha256File(fs::path(std::u8string(utf8Path.begin(), utf8Path.end())));
}

bool ManifestManager::verifyFile(const fs::path& path, const std::string& expectedSha256) {
    if (expectedSha256.empty())
        return true;
    const std::string actual = sha256File(path);
    if (actual.empty())
        return false;
    if (actual != expectedSha256) {
        spdlog::warn("Hash mismatch for {}: expected={}, actual={}", path.string(), expectedSha256,
                     actual);
        return false;
    }
    return true;
}

} // namespace orv::core

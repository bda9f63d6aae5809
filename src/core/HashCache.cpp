#include "core/HashCache.h"

#include "platform/AtomicFile.h"
#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace orv::core {

namespace fs = std::filesystem;

namespace {

// The record is text: this first line, then one line per file,
//   <sha256> <size> <mtime ns> <ctime ns> <inode> <device> <path>
// with the path running to the end of the line. A line format needs no nesting-limited JSON
// parser, reads in one pass and holds nothing but the entries in memory.
constexpr std::string_view kHeader = "orv-hashes 1";
constexpr std::size_t kNumberFields = 5;
// Far above the record of any real pack (about 170 bytes a file); a larger file is not one of
// ours, and reading it would cost more memory than hashing the pack does.
constexpr off_t kMaxRecordBytes = 16 * 1024 * 1024;

class RecordFile {
public:
    explicit RecordFile(const fs::path& path)
        : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

    bool isOpen() const { return m_fd.valid(); }
    int fd() const { return m_fd.get(); }

    // The whole content, or an explanation in `error`.
    bool readAll(std::string& text, std::size_t expected, std::string& error) const {
        text.resize(expected);
        std::size_t done = 0;
        while (done < expected) {
            const ssize_t count = ::read(m_fd.get(), text.data() + done, expected - done);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0) {
                error = std::strerror(errno);
                return false;
            }
            if (count == 0)
                break;
            done += static_cast<std::size_t>(count);
        }
        text.resize(done);
        return true;
    }

private:
    platform::FileDescriptor m_fd;
};

std::int64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

bool isDigest(std::string_view text) {
    if (text.size() != 64)
        return false;
    for (const char c : text) {
        if ((c < '0' || c > '9') && (c < 'a' || c > 'f'))
            return false;
    }
    return true;
}

// The next field up to a single space; false when there is none.
bool takeField(std::string_view& line, std::string_view& field) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || space == 0)
        return false;
    field = line.substr(0, space);
    line.remove_prefix(space + 1);
    return true;
}

// The whole field as a number of type T, nothing else (no sign for unsigned types).
template <typename T>
bool number(std::string_view field, T& value) {
    const char* end = field.data() + field.size();
    const auto [stop, error] = std::from_chars(field.data(), end, value);
    return error == std::errc() && stop == end;
}

} // namespace

FileStamp FileStamp::from(const struct stat& info) {
    FileStamp stamp;
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    stamp.mtimeNs = nanoseconds(info.st_mtim);
    stamp.ctimeNs = nanoseconds(info.st_ctim);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    return stamp;
}

std::optional<FileStamp> FileStamp::of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return from(info);
}

fs::path HashCache::fileFor(const fs::path& installDir) {
    return installDir / ".orv" / "hashes";
}

HashCache HashCache::load(const fs::path& installDir) {
    return loadFile(fileFor(installDir));
}

HashCache HashCache::loadFile(const fs::path& file) {
    const RecordFile record(file);
    if (!record.isOpen())
        return {};
    HashCache cache;
    std::set<std::string> seenPaths; // the racily clean ones, left out
    try {
        struct stat info {};
        if (::fstat(record.fd(), &info) != 0 || !S_ISREG(info.st_mode))
            throw std::runtime_error("not a readable file");
        if (info.st_size > kMaxRecordBytes)
            throw std::runtime_error("larger than any record");
        std::string text;
        std::string readError;
        if (!record.readAll(text, static_cast<std::size_t>(info.st_size), readError))
            throw std::runtime_error(readError);
        // Taken from the file itself: the moment it was written, in the file system's own clock
        // and granularity, which is what the recorded stamps are compared with.
        const std::int64_t written = nanoseconds(info.st_mtim);

        // Every line ends in a newline, so a record cut off while written is refused whole.
        std::string_view rest = text;
        if (!rest.starts_with(kHeader) || rest.substr(kHeader.size(), 1) != "\n" ||
            !rest.ends_with('\n'))
            throw std::invalid_argument("not a record of this format");
        rest.remove_prefix(kHeader.size() + 1);
        while (!rest.empty()) {
            std::string_view line = rest.substr(0, rest.find('\n'));
            rest.remove_prefix(line.size() + 1);
            Entry entry;
            std::string_view digest;
            std::array<std::string_view, kNumberFields> fields;
            bool ok = takeField(line, digest);
            for (std::string_view& field : fields)
                ok = ok && takeField(line, field);
            ok = ok && isDigest(digest) && number(fields[0], entry.stamp.size) &&
                 number(fields[1], entry.stamp.mtimeNs) && number(fields[2], entry.stamp.ctimeNs) &&
                 number(fields[3], entry.stamp.inode) && number(fields[4], entry.stamp.device) &&
                 !line.empty();
            if (!ok)
                throw std::invalid_argument("malformed line");
            entry.sha256 = digest;
            const std::string path(line);
            if (cache.m_entries.contains(path) || seenPaths.contains(path))
                throw std::invalid_argument("a path named twice");
            // Racily clean: changed in the tick the record was taken, so a later change in that
            // same tick would not have moved the stamp.
            if (entry.stamp.mtimeNs >= written || entry.stamp.ctimeNs >= written) {
                seenPaths.insert(path);
                continue;
            }
            cache.m_entries.emplace(path, std::move(entry));
        }
    } catch (const std::exception& e) {
        spdlog::debug("Ignoring hash record {}: {}", platform::utf8String(file), e.what());
        return {};
    }
    cache.m_loaded = true;
    return cache;
}

std::optional<std::string> HashCache::digest(const std::string& path, const FileStamp& now) const {
    const auto found = m_entries.find(path);
    if (found == m_entries.end() || found->second.stamp != now)
        return std::nullopt;
    return found->second.sha256;
}

void HashCache::remember(const std::string& path, const FileStamp& stamp,
                         const std::string& sha256) {
    // A line break would end the path early; such a file is simply read on every check.
    if (!isDigest(sha256) || path.empty() || path.find('\n') != std::string::npos) {
        forget(path);
        return;
    }
    m_entries.insert_or_assign(path, Entry{stamp, sha256});
}

void HashCache::forget(const std::string& path) {
    m_entries.erase(path);
}

bool HashCache::save(const fs::path& installDir, std::string* error) const {
    return saveFile(fileFor(installDir), error);
}

bool HashCache::saveFile(const fs::path& file, std::string* error) const {
    std::string text(kHeader);
    text += '\n';
    text.reserve(text.size() + m_entries.size() * 200);
    for (const auto& [path, entry] : m_entries) {
        text += entry.sha256;
        text += ' ' + std::to_string(entry.stamp.size) + ' ' + std::to_string(entry.stamp.mtimeNs) +
                ' ' + std::to_string(entry.stamp.ctimeNs) + ' ' +
                std::to_string(entry.stamp.inode) + ' ' + std::to_string(entry.stamp.device) + ' ' +
                path + '\n';
    }
    std::error_code folderError;
    fs::create_directories(file.parent_path(), folderError);
    if (folderError) {
        if (error != nullptr)
            *error = folderError.message();
        return false;
    }
    return platform::AtomicFile::write(file, text, error);
}

} // namespace orv::core

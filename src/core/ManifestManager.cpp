#include "core/ManifestManager.h"

#include "core/Config.h"
#include "core/HashCache.h"
#include "models/JsonValue.h"
#include "network/HttpError.h"
#include "platform/AtomicFile.h"
#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Sha256.h"

#include <QString>

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

namespace orv::core {

namespace fs = std::filesystem;
using models::FileStatus;
using models::ManifestFile;
using models::PackManifest;
using platform::utf8Path;

namespace {

constexpr std::size_t kHashBufferSize = 65536;

class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const fs::path& path)
        : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

    bool stat(struct stat& info) const { return m_fd.valid() && ::fstat(m_fd.get(), &info) == 0; }

    // Bytes read, 0 at the end, -1 on a read error.
    ssize_t read(char* buffer, std::size_t size) const {
        ssize_t count;
        do {
            count = ::read(m_fd.get(), buffer, size);
        } while (count < 0 && errno == EINTR);
        return count;
    }

private:
    platform::FileDescriptor m_fd;
};

// The file's SHA-256 as ManifestManager::sha256File gives it. With `stamp`, also the stamp of
// the bytes hashed: taken before the first read and kept only when the file still has it after
// the last, so a file changed while it was read is never recorded with that digest.
std::string digestOf(const fs::path& path, std::optional<FileStamp>* stamp) {
    const ReadOnlyFile file(path);
    struct stat before {};
    // A folder opens on POSIX but has no bytes to hash; it counts as unopenable.
    if (!file.stat(before) || S_ISDIR(before.st_mode)) {
        spdlog::error("Cannot open file for hashing: {}", platform::utf8String(path));
        return {};
    }
    platform::Sha256 digest;
    std::vector<char> buffer(kHashBufferSize);
    for (;;) {
        const ssize_t count = file.read(buffer.data(), buffer.size());
        if (count == 0)
            break;
        if (count < 0) {
            // A digest of the bytes before the error would name content the file does not have.
            spdlog::error("Cannot read file for hashing: {}", platform::utf8String(path));
            return {};
        }
        if (!digest.update(buffer.data(), static_cast<std::size_t>(count)))
            return {};
    }
    std::string result = digest.finish();
    struct stat after {};
    if (stamp != nullptr && S_ISREG(before.st_mode) && file.stat(after) &&
        FileStamp::from(before) == FileStamp::from(after))
        *stamp = FileStamp::from(before);
    return result;
}

// verifyFile's comparison and log line, for a digest however it was obtained.
bool matchesDigest(const fs::path& path, const std::string& expected, const std::string& actual) {
    if (actual.empty())
        return false;
    if (actual != expected) {
        spdlog::warn("Hash mismatch for {}: expected={}, actual={}", platform::utf8String(path),
                     expected, actual);
        return false;
    }
    return true;
}

// The text form of manifest paths: UTF-8 with every separator, backslashes included, as "/".
std::string manifestForm(const fs::path& path) {
    std::string text = platform::genericUtf8String(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// The launcher's own folder: the local manifest, staging and backup.
bool isUnderLauncherFolder(const std::string& relative) {
    return relative.size() >= 5 && relative.compare(0, 4, ".orv") == 0 &&
           (relative[4] == '/' || relative[4] == '\\');
}

// `known` offers the digests recorded earlier; `seen` collects those of this check.
bool needsUpdate(const ManifestFile& file, const fs::path& local, const HashCache& known,
                 HashCache& seen) {
    // One stat answers what std::filesystem's exists and file_size would: any failure counts as
    // missing, anything but a regular file has no readable size.
    struct stat info {};
    if (::stat(local.c_str(), &info) != 0) {
        spdlog::debug("Missing: {}", file.path);
        return true;
    }
    if (file.preserve) {
        // The player may have changed it: once it is there, it is theirs.
        spdlog::debug("Preserved: {}", file.path);
        return false;
    }
    const std::uintmax_t size = S_ISREG(info.st_mode) ? static_cast<std::uintmax_t>(info.st_size)
                                                      : std::numeric_limits<std::uintmax_t>::max();
    if (!S_ISREG(info.st_mode) || file.size < 0 || size != static_cast<std::uintmax_t>(file.size)) {
        spdlog::debug("Size mismatch: {} (local={}, expected={})", file.path, size, file.size);
        return true;
    }
    if (file.sha256.empty())
        return false;
    const FileStamp stamp = FileStamp::from(info);
    std::string actual;
    if (std::optional<std::string> recorded = known.digest(file.path, stamp)) {
        actual = std::move(*recorded);
        seen.remember(file.path, stamp, actual);
    } else {
        std::optional<FileStamp> hashed;
        actual = digestOf(local, &hashed);
        if (!actual.empty() && hashed)
            seen.remember(file.path, *hashed, actual);
    }
    if (!matchesDigest(local, file.sha256, actual)) {
        spdlog::debug("Hash mismatch: {}", file.path);
        return true;
    }
    return false;
}

std::string quoted(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool isAbsolute(const std::string& path) {
    const bool driveLetter =
        path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return path.front() == '/' || driveLetter || utf8Path(path).is_absolute();
}

// A device on Windows whatever its extension: "nul.txt" is no file there.
bool isWindowsDeviceName(std::string_view name) {
    std::string stem(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    std::transform(stem.begin(), stem.end(), stem.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    static const std::set<std::string> devices = {
        "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
        "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    return devices.contains(stem);
}

// One manifest serves players on every system: a name Windows cannot hold, or would store under
// another name (it drops a trailing dot or space), is unsafe for everyone.
bool windowsCanHold(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view name = path.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".")
            continue;
        if (name.back() == '.' || name.back() == ' ' || isWindowsDeviceName(name))
            return false;
        for (const char c : name)
            if (static_cast<unsigned char>(c) < 0x20 ||
                std::string_view(":*?\"<>|").find(c) != std::string_view::npos)
                return false;
    }
    return true;
}

// Windows compares names without letter case: two paths that differ only so are one file there.
std::string caseFolded(const std::string& path) {
    return QString::fromStdString(path).toCaseFolded().toStdString();
}

bool isSafe(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos ||
        path.find('\\') != std::string::npos || isAbsolute(path) || platform::hasParentStep(path) ||
        !windowsCanHold(path))
        return false;
    const std::string key = ManifestManager::tidyPath(path);
    return !key.empty() && key != ".orv" && !isUnderLauncherFolder(key);
}

// The top-level folder a tidied path lies in; empty for a file at the top.
std::string topFolder(const std::string& path) {
    const std::size_t slash = path.find('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The folders the game writes the player's own files into: a pack may place a file there, but
// what else they hold is never the pack's.
bool isPlayerFolder(const std::string& folder) {
    static const std::set<std::string> folders = {"saves",         "screenshots",   "logs",
                                                  "crash-reports", "resourcepacks", "shaderpacks"};
    return folders.contains(folder);
}

// Which files on disk no longer belong to the pack, from the new and the previous manifest.
class OrphanRule {
public:
    OrphanRule(const PackManifest& manifest, const std::optional<PackManifest>& previous) {
        for (const ManifestFile& file : manifest.files) {
            const std::string path = ManifestManager::tidyPath(file.path);
            m_listed.insert(path);
            if (const std::string folder = topFolder(path);
                !folder.empty() && !isPlayerFolder(folder))
                m_packFolders.insert(folder);
        }
        if (!previous)
            return;
        for (const ManifestFile& file : previous->files) {
            // An old or edited local manifest must not lead the deletion anywhere else. Without
            // a digest nobody can tell the pack's bytes from the player's, and a preserved file
            // may hold the player's changes.
            if (!isSafe(file.path))
                continue;
            const std::string path = ManifestManager::tidyPath(file.path);
            if (file.sha256.empty() || file.preserve) {
                m_spared.insert(path);
                continue;
            }
            if (!m_listed.contains(path))
                m_dropped.insert(path);
        }
    }

    bool isOrphan(const std::string& path) const {
        if (m_listed.contains(path) || m_spared.contains(path))
            return false;
        return m_dropped.contains(path) || m_packFolders.contains(topFolder(path));
    }

    // Whether a top-level folder can hold an orphan at all; the others (saves, screenshots)
    // are not even walked.
    bool mayHoldOrphans(const std::string& folder) const {
        if (m_packFolders.contains(folder))
            return true;
        const auto below = m_dropped.lower_bound(folder + '/');
        return below != m_dropped.end() && below->starts_with(folder + '/');
    }

private:
    std::set<std::string> m_listed;
    std::set<std::string> m_dropped;
    std::set<std::string> m_spared;
    std::set<std::string> m_packFolders;
};

} // namespace

ManifestManager::ManifestManager(QObject* parent)
    : QObject(parent) {}

models::Result<PackManifest> ManifestManager::fetchManifest(const std::string& url,
                                                            const std::string& accessToken) {
    m_http.token = accessToken;
    m_http.tokenOrigin = Config::instance().endpoints.base_url;
    const network::HttpResponse response = m_http.get(url);
    if (!response.succeeded()) {
        spdlog::error("Failed to fetch manifest from {} (HTTP {})", url, response.status_code);
        if (!response.error.empty())
            spdlog::error("Manifest transfer failed: {}", response.error);
        return network::httpError(response, url);
    }
    try {
        auto manifest = models::JsonValue::parse(response.body).get<PackManifest>();
        spdlog::info("Fetched manifest: pack={} version={} files={}", manifest.pack_id,
                     manifest.version, manifest.files.size());
        return manifest;
    } catch (const std::exception& e) {
        spdlog::error("Failed to parse manifest: {}", e.what());
        return models::Error::make(models::ErrorCode::BadAnswer,
                                   std::string("Failed to parse manifest: ") + e.what(), url);
    }
}

std::string ManifestManager::toText(const PackManifest& manifest) {
    const nlohmann::json json = manifest;
    return json.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
}

models::Result<void> ManifestManager::saveLocalManifest(const PackManifest& manifest,
                                                        const std::string& serverId) {
    const fs::path file = platform::Paths::manifestFile(serverId);
    const std::string subject = platform::utf8String(file);
    std::string text;
    try {
        text = toText(manifest);
    } catch (const std::exception& e) {
        spdlog::error("Failed to save manifest: {}", e.what());
        return models::Error::make(models::ErrorCode::InvalidPack, e.what(), subject);
    }
    if (platform::readText(file) == text) {
        spdlog::debug("Local manifest for {} unchanged", serverId);
        return {};
    }
    std::error_code folderError;
    fs::create_directories(file.parent_path(), folderError);
    if (folderError) {
        spdlog::error("Cannot create manifest directory: {}", folderError.message());
        return models::errorFromErrno(folderError.value(), "Cannot create manifest directory",
                                      platform::utf8String(file.parent_path().parent_path()));
    }
    std::string writeError;
    errno = 0;
    if (!platform::AtomicFile::write(file, text, &writeError)) {
        const int cause = errno;
        spdlog::error("Failed to save manifest: {}", writeError);
        models::Error error =
            models::errorFromErrno(cause, "Failed to save manifest",
                                   platform::utf8String(file.parent_path().parent_path()));
        error.detail = writeError;
        return error;
    }
    spdlog::info("Saved local manifest for {}", serverId);
    return {};
}

std::optional<PackManifest> ManifestManager::loadLocalManifest(const std::string& serverId) {
    const fs::path file = platform::Paths::manifestFile(serverId);
    std::error_code ignored;
    if (!fs::exists(file, ignored))
        return std::nullopt;
    try {
        std::ifstream stream(file, std::ios::binary);
        return models::JsonValue::parse(stream).get<PackManifest>();
    } catch (const std::exception& e) {
        spdlog::warn("Failed to load local manifest for {}: {}", serverId, e.what());
        return std::nullopt;
    }
}

void ManifestManager::setStopToken(std::stop_token stop) {
    m_stopToken = stop;
    m_http.stopToken = std::move(stop);
}

std::vector<FileStatus> ManifestManager::diff(const PackManifest& manifest,
                                              const fs::path& installDir, HashCheck check) {
    const HashCache known = check == HashCheck::Cached ? HashCache::load(installDir) : HashCache();
    HashCache seen;
    std::vector<FileStatus> statuses;
    statuses.reserve(manifest.files.size());
    std::size_t outdated = 0;
    for (const ManifestFile& file : manifest.files) {
        if (m_stopToken.stop_requested())
            break;
        FileStatus status{file, false};
        status.needsUpdate = needsUpdate(file, installDir / utf8Path(file.path), known, seen);
        outdated += status.needsUpdate ? 1 : 0;
        statuses.push_back(std::move(status));
    }
    spdlog::info("Manifest diff: {}/{} files need update", outdated, statuses.size());

    // A stopped check saw only part of the pack. An unchanged record is not written again, and
    // none is started for a pack with nothing to record.
    std::error_code ignored;
    const bool stopped = statuses.size() < manifest.files.size();
    const bool unchanged = known.wasLoaded() && seen.sameEntries(known);
    const bool nothing = seen.empty() && !fs::exists(HashCache::fileFor(installDir), ignored);
    std::string error;
    if (!stopped && !unchanged && !nothing && !seen.save(installDir, &error))
        spdlog::warn("Cannot save file digests in {}: {}", platform::utf8String(installDir), error);
    return statuses;
}

std::vector<fs::path> ManifestManager::findOrphans(const PackManifest& manifest,
                                                   const fs::path& installDir,
                                                   const std::optional<PackManifest>& previous) {
    const OrphanRule rule(manifest, previous);
    std::vector<fs::path> orphans;
    std::error_code error;
    fs::recursive_directory_iterator walk(installDir, fs::directory_options::skip_permission_denied,
                                          error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        std::error_code entryError;
        if (walk.depth() == 0 && walk->is_directory(entryError) &&
            !rule.mayHoldOrphans(manifestForm(walk->path().filename()))) {
            walk.disable_recursion_pending();
            continue;
        }
        // A link is the player's doing (the launcher makes none): neither it nor what it leads
        // to is the pack's to remove.
        if (walk->is_symlink(entryError) || !walk->is_regular_file(entryError))
            continue;
        // The walk's paths all start with installDir, so no look-up of links is needed.
        const fs::path relative = walk->path().lexically_relative(installDir);
        if (relative.empty())
            continue;
        const std::string rel = manifestForm(relative);
        if (isUnderLauncherFolder(rel) || !rule.isOrphan(rel))
            continue;
        orphans.push_back(walk->path());
    }
    if (!orphans.empty())
        spdlog::info("Found {} orphan files in {}", orphans.size(),
                     platform::utf8String(installDir));
    return orphans;
}

std::string ManifestManager::unsafePathError(const PackManifest& manifest) {
    // Every file by its tidied path with letter case folded, as Windows would find it.
    std::map<std::string, std::string> seen;
    for (const ManifestFile& file : manifest.files) {
        if (!isSafe(file.path))
            return "Unsafe file path in manifest: " + quoted(file.path);
        const auto [earlier, added] = seen.emplace(caseFolded(tidyPath(file.path)), file.path);
        if (added)
            continue;
        const std::string& first = earlier->second;
        if (tidyPath(first) == tidyPath(file.path))
            return "Duplicate file path in manifest: " + quoted(file.path);
        return "File paths in manifest differ only by letter case: " + quoted(first) + " and " +
               quoted(file.path);
    }
    for (const ManifestFile& file : manifest.files) {
        const std::string path = tidyPath(file.path);
        // A download lands in "<path>.part" until it is checked: a pack naming that file too
        // would have two transfers writing into one.
        if (seen.contains(caseFolded(path + ".part")))
            return "File path in manifest collides with a partial download: " +
                   quoted(path + ".part");
        // A file and a folder cannot share a place: such a pack could never be installed.
        for (fs::path folder = utf8Path(path).parent_path(); !folder.empty();
             folder = folder.parent_path()) {
            if (seen.contains(caseFolded(manifestForm(folder))))
                return "File path in manifest lies below another file: " + quoted(file.path);
        }
    }
    return {};
}

std::string ManifestManager::tidyPath(const std::string& path) {
    std::string tidy = platform::genericUtf8String(utf8Path(path).lexically_normal());
    while (!tidy.empty() && tidy.back() == '/')
        tidy.pop_back();
    return tidy == "." ? std::string() : tidy;
}

std::string ManifestManager::groupOf(const ManifestFile& file) {
    return file.group.empty() ? file.path : file.group;
}

std::vector<std::string> ManifestManager::offeredGroups(const PackManifest& manifest) {
    std::set<std::string> groups(manifest.optional_groups.begin(), manifest.optional_groups.end());
    for (const ManifestFile& file : manifest.files) {
        if (file.optional)
            groups.insert(groupOf(file));
    }
    return {groups.begin(), groups.end()};
}

std::string ManifestManager::sha256File(const fs::path& path) {
    return digestOf(path, nullptr);
}

std::string ManifestManager::sha256File(const std::string& utf8Path) {
    return sha256File(platform::utf8Path(utf8Path));
}

bool ManifestManager::verifyFile(const fs::path& path, const std::string& expectedSha256) {
    if (expectedSha256.empty())
        return true;
    return matchesDigest(path, expectedSha256, sha256File(path));
}

} // namespace orv::core

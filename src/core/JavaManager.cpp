#include "core/JavaManager.h"

#include "core/Config.h"
#include "network/ResumableDownload.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Platform.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>
#include <spdlog/spdlog.h>

#include <cctype>
#include <memory>
#include <string_view>
#include <system_error>

namespace orv::core {

namespace fs = std::filesystem;
using platform::existsQuietly;
using platform::Platform;
using platform::utf8String;

namespace {

bool isDirectoryQuietly(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec) && !ec;
}

QString qtText(const fs::path& path) {
    return QString::fromStdString(platform::utf8String(path));
}

QStringList qtList(const std::vector<std::string>& texts) {
    QStringList list;
    for (const auto& text : texts)
        list << QString::fromStdString(text);
    return list;
}

// libcurl reports on every turn of its loop; a receiver on another thread needs a few reports a
// second, and always the last one.
constexpr std::chrono::milliseconds kProgressInterval{100};

int toMsecs(std::chrono::milliseconds limit) {
    return static_cast<int>(limit.count());
}

struct ReaderFree {
    void operator()(struct archive* a) const { archive_read_free(a); }
};
struct WriterFree {
    void operator()(struct archive* a) const { archive_write_free(a); }
};
using ArchiveReader = std::unique_ptr<struct archive, ReaderFree>;
using ArchiveWriter = std::unique_ptr<struct archive, WriterFree>;

std::string errorText(struct archive* a) {
    const char* text = archive_error_string(a);
    return text != nullptr ? text : "unknown error";
}

// A failure of libarchive's `a`: the code its errno stands for (a full disk, a read-only
// folder), else `otherwise`.
models::Error archiveFailure(struct archive* a, models::ErrorCode otherwise, std::string detail,
                             const fs::path& subject) {
    const int osError = archive_errno(a);
    models::ErrorCode code = models::errorCodeFromErrno(osError);
    if (osError == 0 || code == models::ErrorCode::Internal || code == models::ErrorCode::Cancelled)
        code = otherwise;
    return models::Error::make(code, std::move(detail), platform::utf8String(subject));
}

models::Error fileSystemFailure(const std::error_code& ec, std::string what,
                                const fs::path& subject) {
    return models::Error::make(models::errorCodeFromErrno(ec.value()), what + ": " + ec.message(),
                               platform::utf8String(subject));
}

// Entry names come from a downloaded file: an absolute name or a ".." step could reach any
// folder once joined with the destination. On Windows a backslash separates too and a drive
// letter makes a name absolute; the same archive serves every system, so neither passes here.
bool leavesDestination(std::string_view name) {
    if (name.empty())
        return false;
    const bool driveLetter = name.size() >= 2 && name[1] == ':' &&
                             std::isalpha(static_cast<unsigned char>(name[0])) != 0;
    return name.front() == '/' || driveLetter || name.find('\\') != std::string_view::npos ||
           platform::hasParentStep(name);
}

const char* entryName(struct archive_entry* entry) {
    const char* name = archive_entry_pathname(entry);
    return name != nullptr ? name : archive_entry_pathname_utf8(entry);
}

// Re-roots the entry (and a hard link's target) below `dest`.
models::Result<void> placeBelow(struct archive_entry* entry, const fs::path& dest) {
    const char* name = entryName(entry);
    if (name == nullptr || leavesDestination(name)) {
        const std::string detail = std::string("extract header error: entry path leaves the "
                                               "destination folder: ") +
                                   (name != nullptr ? name : "");
        spdlog::error("{}", detail);
        return models::Error::make(models::ErrorCode::Corrupted, detail,
                                   platform::utf8String(dest));
    }
    const char* link = archive_entry_hardlink(entry);
    if (link != nullptr && leavesDestination(link)) {
        const std::string detail =
            std::string("extract header error: hard link leaves the destination folder: ") + link;
        spdlog::error("{}", detail);
        return models::Error::make(models::ErrorCode::Corrupted, detail,
                                   platform::utf8String(dest));
    }
    archive_entry_copy_pathname(entry, (dest / name).c_str());
    if (link != nullptr)
        archive_entry_copy_hardlink(entry, (dest / link).c_str());
    return {};
}

models::Result<void> copyData(struct archive* reader, struct archive* writer,
                              const fs::path& dest) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int result = ARCHIVE_OK;
    while ((result = archive_read_data_block(reader, &block, &size, &offset)) == ARCHIVE_OK) {
        if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
            const std::string detail = "extract write error: " + errorText(writer);
            spdlog::error("{}", detail);
            models::Error error = archiveFailure(writer, models::ErrorCode::Internal, detail, dest);
            archive_write_finish_entry(writer);
            return error;
        }
    }
    // A cut-off or corrupt archive must not pass for a complete runtime.
    if (result != ARCHIVE_EOF) {
        const std::string detail = "extract read error: " + errorText(reader);
        spdlog::error("{}", detail);
        return models::Error::make(models::ErrorCode::Corrupted, detail,
                                   platform::utf8String(dest));
    }
    return {};
}

models::Result<void> extractEntries(struct archive* reader, struct archive* writer,
                                    const fs::path& dest) {
    struct archive_entry* entry = nullptr;
    for (;;) {
        const int next = archive_read_next_header(reader, &entry);
        if (next == ARCHIVE_EOF)
            return {};
        // ARCHIVE_RETRY is as much a failed read as a fatal error: no entry came back.
        if (next != ARCHIVE_OK && next != ARCHIVE_WARN) {
            const std::string detail = "extract read error: " + errorText(reader);
            spdlog::error("{}", detail);
            return models::Error::make(models::ErrorCode::Corrupted, detail,
                                       platform::utf8String(dest));
        }
        if (auto placed = placeBelow(entry, dest); !placed)
            return placed;
        if (archive_write_header(writer, entry) != ARCHIVE_OK) {
            const std::string detail = "extract header error: " + errorText(writer);
            spdlog::error("{}", detail);
            // Short of a full or read-only disk, the writer refuses what the entry asks for,
            // such as a path through a symbolic link: the archive is at fault.
            return archiveFailure(writer, models::ErrorCode::Corrupted, detail, dest);
        }
        const bool hasData = !archive_entry_size_is_set(entry) || archive_entry_size(entry) > 0;
        if (hasData) {
            if (auto copied = copyData(reader, writer, dest); !copied)
                return copied;
        }
        archive_write_finish_entry(writer);
    }
}

// "openjdk 17.0.9 2023-10-17" from --version; `openjdk version "17.0.9"` or, before Java 9,
// `java version "1.8.0_392"` from -version, where "1.x" stands for major x.
int majorVersionIn(const QByteArray& output) {
    static const QRegularExpression pattern(
        QStringLiteral(R"((?:openjdk|java)\s+(?:version\s+"(?:1\.)?(\d+)|(\d+)))"));
    const auto match = pattern.match(QString::fromUtf8(output));
    if (!match.hasMatch())
        return 0;
    const QString quoted = match.captured(1);
    return (quoted.isEmpty() ? match.captured(2) : quoted).toInt();
}

// What `exe option` printed: its standard output, else its standard error (the exit code says
// nothing a version line would not). No answer when it did not start or outran the deadline.
std::optional<QByteArray> versionOutput(const fs::path& exe, const QString& option,
                                        const QDeadlineTimer& deadline) {
    QProcess process;
    Platform::closeInheritedDescriptors(process);
    process.start(qtText(exe), {option}, QIODevice::ReadWrite);
    if (!process.waitForFinished(static_cast<int>(deadline.remainingTime())))
        return std::nullopt; // the process object stops a child that still runs
    const QByteArray output = process.readAllStandardOutput();
    return output.isEmpty() ? process.readAllStandardError() : output;
}

} // namespace

JavaManager::JavaManager(QObject* parent)
    : QObject(parent)
    , m_installationRoots(Platform::javaInstallationRoots()) {}

void JavaManager::setInstallationRoots(std::vector<fs::path> roots) {
    m_installationRoots = std::move(roots);
}

void JavaManager::setTimeLimits(std::chrono::milliseconds probe, std::chrono::milliseconds search) {
    m_probeLimit = probe;
    m_searchLimit = search;
}

void JavaManager::setStopToken(std::stop_token stop) {
    m_stop = std::move(stop);
}

void JavaManager::setDownloadPolicy(const network::DownloadPolicy& policy) {
    m_downloadPolicy = policy;
}

models::Result<fs::path> JavaManager::ensureJava(int version) {
    if (auto local = findLocalJava(version))
        return *local;
    if (auto system = findSystemJava(version))
        return *system;
    if (m_stop.stop_requested())
        return models::Error::make(models::ErrorCode::Cancelled, "Java search stopped");
    spdlog::info("No local or system Java {} found, attempting download...", version);
    return downloadAndLocate(version);
}

models::Result<fs::path> JavaManager::downloadAndLocate(int version) {
    const auto distribution = findDistribution(version);
    if (!distribution) {
        spdlog::error("Cannot download Java {}: no distribution configured for {}/{}", version,
                      Platform::osName(), Platform::archName());
        return models::Error::make(models::ErrorCode::JavaNotFound,
                                   "No Java " + std::to_string(version) +
                                       " distribution configured for " + Platform::osName() + "/" +
                                       Platform::archName());
    }
    emit statusMessage(QStringLiteral("Downloading Java %1...").arg(version));
    if (auto installed = downloadJava(*distribution); !installed)
        return installed.error();

    const fs::path exe = platform::Paths::javaDir() / distribution->id / distribution->binary_path;
    if (!existsQuietly(exe)) {
        spdlog::error("Java binary not found at expected path after extraction: {}",
                      platform::utf8String(exe));
        return models::Error::make(models::ErrorCode::JavaNotFound,
                                   "Java binary not found at expected path after extraction",
                                   platform::utf8String(exe));
    }
    spdlog::info("Java {} ready at {}", version, platform::utf8String(exe));
    return exe;
}

models::Result<void> JavaManager::downloadJava(const models::JavaDistribution& distribution) {
    const fs::path archive =
        platform::Paths::cacheDir() / (distribution.id + "." + distribution.archive_type);
    spdlog::info("Downloading Java: {} -> {}", distribution.url, platform::utf8String(archive));
    if (auto downloaded = downloadArchive(distribution, archive); !downloaded)
        return downloaded;
    emit statusMessage(QStringLiteral("Extracting Java..."));
    return unpackRuntime(distribution, archive);
}

// The archive arrives as "<archive>.part" and takes its name once its digest (when one is
// configured) checks out; a part cut off by a failure stays for the next call to continue.
models::Result<void> JavaManager::downloadArchive(const models::JavaDistribution& distribution,
                                                  const fs::path& archive) {
    auto lastReport = std::chrono::steady_clock::time_point{};
    std::int64_t lastBytes = -1;
    const auto report = [&](std::int64_t downloaded, std::int64_t total) {
        const auto now = std::chrono::steady_clock::now();
        const bool complete = total > 0 && downloaded >= total;
        if (downloaded == lastBytes || (!complete && now - lastReport < kProgressInterval))
            return;
        lastReport = now;
        lastBytes = downloaded;
        emit downloadProgress(downloaded, total);
    };
    network::ResumableDownload download(distribution.url, platform::utf8String(archive));
    download.setPolicy(m_downloadPolicy);
    download.setExpectedSha256(distribution.sha256);
    download.setStopToken(m_stop);
    download.setProgress(report);
    download.setVerifying(
        [this] { emit statusMessage(QStringLiteral("Verifying Java archive...")); });
    models::Result<void> downloaded = download.run();
    if (downloaded)
        return downloaded;
    if (downloaded.error().code == models::ErrorCode::Corrupted)
        spdlog::error("Java archive SHA-256 verification failed");
    else // the transport's own text, empty for an error answer (its status is in the error)
        spdlog::error("Failed to download Java: {}", download.lastTransferError());
    return downloaded;
}

// The archive is unpacked beside the runtime folder and renamed into place only once complete:
// the local lookup accepts a runtime folder on the executable's path alone, so a half-written
// one must never stand there.
models::Result<void> JavaManager::unpackRuntime(const models::JavaDistribution& distribution,
                                                const fs::path& archive) {
    const fs::path target = platform::Paths::javaDir() / distribution.id;
    const fs::path partial = platform::Paths::javaDir() / ("." + distribution.id + ".partial");
    std::error_code ignored;
    fs::remove_all(partial, ignored);
    fs::create_directories(partial, ignored);

    models::Result<void> placed = extractArchive(archive, partial, distribution.archive_type);
    if (placed) {
        std::error_code ec;
        fs::remove_all(target, ec); // an earlier unpack without the executable
        fs::rename(partial, target, ec);
        if (ec) {
            spdlog::error("Cannot move unpacked Java to {}: {}", platform::utf8String(target),
                          ec.message());
            placed = fileSystemFailure(ec, "Cannot move unpacked Java into place", target);
        }
    }
    if (!placed) {
        spdlog::error("Failed to extract Java archive");
        fs::remove_all(partial, ignored);
        return placed;
    }
    fs::remove(archive, ignored);
    spdlog::info("Java {} installed to {}", distribution.id, platform::utf8String(target));
    return {};
}

std::optional<models::JavaDistribution> JavaManager::findDistribution(int version) const {
    for (const auto& distribution : Config::instance().java_distributions) {
        if (distribution.java_version == version && distribution.os == Platform::osName() &&
            distribution.arch == Platform::archName())
            return distribution;
    }
    spdlog::debug("No Java {} distribution configured for {}/{}", version, Platform::osName(),
                  Platform::archName());
    return std::nullopt;
}

std::optional<fs::path> JavaManager::findLocalJava(int version) const {
    const auto distribution = findDistribution(version);
    if (!distribution)
        return std::nullopt;
    const fs::path exe = platform::Paths::javaDir() / distribution->id / distribution->binary_path;
    if (!existsQuietly(exe))
        return std::nullopt;
    spdlog::info("Found local Java {}: {}", version, platform::utf8String(exe));
    return exe;
}

std::optional<fs::path> JavaManager::findSystemJava(int version) const {
    spdlog::info("Searching for system Java {}...", version);
    Candidates candidates;
    addJavaHomeCandidate(candidates);
    addInstalledCandidates(candidates);
    addCommandSearchCandidates(candidates);

    for (const auto& candidate : candidates) {
        const int found = probeJavaVersion(candidate);
        spdlog::debug("Java candidate: {} -> version {}", platform::utf8String(candidate), found);
        if (found == version) {
            spdlog::info("Found system Java {} at {}", version, platform::utf8String(candidate));
            return candidate;
        }
    }
    // Most players have no Java of the pack's version: the configured runtime is downloaded next.
    spdlog::info("No system Java {} found", version);
    return std::nullopt;
}

void JavaManager::addJavaHomeCandidate(Candidates& candidates) const {
    const QByteArray home = qgetenv("JAVA_HOME");
    if (home.isEmpty()) // an empty value would name bin/java below the working directory
        return;
    const fs::path exe = fs::path(home.toStdString()) / "bin" / Platform::javaExecutableName();
    if (existsQuietly(exe))
        candidates.push_back(exe);
}

void JavaManager::addInstalledCandidates(Candidates& candidates) const {
    for (const auto& root : m_installationRoots) {
        if (!existsQuietly(root))
            continue;
        std::error_code ec;
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
            if (!isDirectoryQuietly(it->path()))
                continue;
            const fs::path exe = it->path() / "bin" / Platform::javaExecutableName();
            if (existsQuietly(exe))
                candidates.push_back(exe);
        }
    }
}

// A listed link contributes its target first, then itself.
void JavaManager::addCommandSearchCandidates(Candidates& candidates) const {
    const auto command = Platform::javaSearchCommand();
    QProcess process;
    Platform::closeInheritedDescriptors(process);
    process.start(QString::fromStdString(command.program), qtList(command.arguments),
                  QIODevice::ReadWrite);
    if (!process.waitForFinished(toMsecs(m_searchLimit)) ||
        process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return;

    for (const QByteArray& piece : process.readAllStandardOutput().split('\n')) {
        const QByteArray line = piece.trimmed();
        if (line.isEmpty())
            continue;
        const fs::path listed(line.toStdString());
        std::error_code ec;
        const fs::path resolved = fs::canonical(listed, ec);
        if (!ec && resolved != listed)
            candidates.push_back(resolved);
        if (existsQuietly(listed))
            candidates.push_back(listed);
    }
}

models::Result<fs::path> JavaManager::checkJava(const fs::path& exe, int version) const {
    const auto unusable = [&exe](const std::string& why) {
        spdlog::warn("The chosen Java {} cannot be used: {}", utf8String(exe), why);
        return models::Error::make(models::ErrorCode::JavaUnusable, why, utf8String(exe));
    };
    // A bare name would be looked up in PATH, which is not the program the player chose.
    if (!exe.is_absolute())
        return unusable("not an absolute path");
    std::error_code ec;
    if (!fs::is_regular_file(exe, ec))
        return unusable("no such file");
    const int found = probeJavaVersion(exe);
    if (found <= 0)
        return unusable("it does not run or does not report a version");
    if (version > 0 && found != version)
        return unusable("it reports Java " + std::to_string(found) + ", the pack needs Java " +
                        std::to_string(version));
    spdlog::info("Using the chosen Java {} (version {})", utf8String(exe), found);
    return exe;
}

int JavaManager::probeJavaVersion(const fs::path& exe) const {
    // One limit for both runs, so a candidate never costs more than the probe limit.
    const QDeadlineTimer deadline(m_probeLimit);
    const auto answer = versionOutput(exe, QStringLiteral("--version"), deadline);
    if (!answer)
        return 0; // did not start or still ran: the older option would fare no better
    if (const int major = majorVersionIn(*answer))
        return major;
    // Java 8 and older know only the single-dash option and refuse the other one.
    const auto legacyAnswer = versionOutput(exe, QStringLiteral("-version"), deadline);
    return legacyAnswer ? majorVersionIn(*legacyAnswer) : 0;
}

models::Result<void> JavaManager::extractArchive(const fs::path& archive, const fs::path& dest,
                                                 const std::string& /*type*/) {
    ArchiveReader reader(archive_read_new());
    ArchiveWriter writer(archive_write_disk_new());
    if (!reader || !writer)
        return models::Error::make(models::ErrorCode::Internal, "libarchive unavailable");
    archive_read_support_format_all(reader.get());
    archive_read_support_filter_all(reader.get());
    // Beyond permissions, times, ACLs and flags: refuse to write through a symbolic link or to a
    // path with "..", so no entry can land outside `dest`.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                     ARCHIVE_EXTRACT_ACL | ARCHIVE_EXTRACT_FFLAGS |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    archive_write_disk_set_standard_lookup(writer.get());

    if (archive_read_open_filename(reader.get(), archive.c_str(), 65536) != ARCHIVE_OK) {
        spdlog::error("Cannot open archive {}: {}", platform::utf8String(archive),
                      errorText(reader.get()));
        return archiveFailure(reader.get(), models::ErrorCode::Corrupted,
                              "Cannot open archive: " + errorText(reader.get()), archive);
    }

    // The symbolic-link guard checks every component, so the destination itself is spelt
    // without links.
    std::error_code ec;
    fs::path root = fs::weakly_canonical(dest, ec);
    if (ec)
        root = dest;

    if (auto extracted = extractEntries(reader.get(), writer.get(), root); !extracted)
        return extracted;
    // Folder permissions and times are applied when the writer closes.
    if (archive_write_close(writer.get()) < ARCHIVE_WARN) {
        const std::string detail = "extract write error: " + errorText(writer.get());
        spdlog::error("{}", detail);
        return archiveFailure(writer.get(), models::ErrorCode::Internal, detail, dest);
    }
    return {};
}

} // namespace orv::core

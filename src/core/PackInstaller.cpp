#include "core/PackInstaller.h"

#include "core/Config.h"
#include "core/DownloadFailure.h"
#include "core/HashCache.h"
#include "core/OrphanSweep.h"
#include "core/RemovedFiles.h"
#include "models/QtText.h"
#include "network/HttpError.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <QUrl>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

namespace orv::core {

namespace fs = std::filesystem;
using models::FileStatus;
using models::ManifestFile;
using models::PackManifest;
using models::qtText;
using models::ServerInfo;
using network::DownloadTask;
using platform::Paths;
using platform::utf8Path;
using platform::utf8String;

namespace {

// A relative path as manifests write it.
std::string manifestForm(const fs::path& path) {
    return platform::genericUtf8String(path);
}

// Server ids name a folder below "instances"; anything else could lead out of it.
bool isPlainFolderName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Every byte but the unreserved characters and "/" as "%XX" (upper-case hex).
std::string percentEncoded(const std::string& path) {
    return QUrl::toPercentEncoding(QString::fromStdString(path), QByteArrayLiteral("/"))
        .toStdString();
}

// Renames `from` over `to`; across volumes, copies and removes the source instead.
void moveFile(const fs::path& from, const fs::path& to, std::error_code& error) {
    fs::rename(from, to, error);
    if (error != std::errc::cross_device_link)
        return;
    error.clear();
    if (fs::copy_file(from, to, fs::copy_options::overwrite_existing, error))
        fs::remove(from, error);
}

// The oldest runtime a pack may ask for. A lower number is a broken manifest, and 0 would
// accept any java whose version cannot be read.
constexpr std::int32_t kOldestJava = 8;

// A download in progress lies beside its destination under this suffix.
constexpr std::string_view kPartialSuffix = ".part";

// Why the manifest cannot be installed, or empty. An empty file list would make every file of
// the pack an orphan.
std::string manifestProblem(const PackManifest& manifest) {
    if (manifest.files.empty())
        return "Manifest lists no files";
    if (manifest.java_version < kOldestJava)
        return "Unsupported java_version in manifest: " + std::to_string(manifest.java_version);
    return ManifestManager::unsafePathError(manifest);
}

// From here on a path is the file's name: the diff, the download address and destination, the
// orphan scan and the local manifest all see one spelling.
void tidyPaths(PackManifest& manifest) {
    for (ManifestFile& file : manifest.files)
        file.path = ManifestManager::tidyPath(file.path);
}

// Leaves out the optional files of the groups the player has not turned on, and records every
// group the pack offers.
void selectOptionalFiles(PackManifest& manifest, const std::vector<std::string>& enabled) {
    const std::set<std::string> on(enabled.begin(), enabled.end());
    manifest.optional_groups = ManifestManager::offeredGroups(manifest);
    std::erase_if(manifest.files, [&](ManifestFile& file) {
        if (!file.optional)
            return false;
        file.group = ManifestManager::groupOf(file);
        return !on.contains(file.group);
    });
}

bool somethingAt(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

bool isRealFolder(const fs::path& path) {
    std::error_code ignored;
    return fs::is_directory(fs::symlink_status(path, ignored));
}

// The entries that must be put in place, in path order, so that an apply is repeatable.
std::vector<fs::path> outdatedPaths(const std::vector<FileStatus>& statuses) {
    std::vector<fs::path> paths;
    for (const FileStatus& status : statuses) {
        if (status.needsUpdate)
            paths.push_back(utf8Path(status.file.path));
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Paths relative to `root` of everything below it that is not a folder, collected before any of
// them is moved, in path order so that an apply is repeatable. A missing root gives none; a walk
// that breaks off sets `error`, so a partial list is never taken for the whole. With
// `emptyFolders`, folders without entries are listed too.
std::vector<fs::path> entriesBelow(const fs::path& root, std::error_code& error,
                                   bool emptyFolders) {
    std::vector<fs::path> found;
    error.clear();
    fs::recursive_directory_iterator walk(root, error);
    if (error == std::errc::no_such_file_or_directory) {
        error.clear();
        return found;
    }
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        std::error_code typeError;
        const bool folder = walk->is_directory(typeError) && !walk->is_symlink(typeError);
        if (!folder || (emptyFolders && fs::is_empty(walk->path(), typeError)))
            found.push_back(walk->path().lexically_relative(root));
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<fs::path> filesBelow(const fs::path& root, std::error_code& error) {
    return entriesBelow(root, error, false);
}

std::vector<fs::path> leavesBelow(const fs::path& root, std::error_code& error) {
    return entriesBelow(root, error, true);
}

void removeEmptyFolders(const fs::path& root) {
    std::error_code error;
    std::vector<fs::path> folders;
    for (fs::recursive_directory_iterator walk(root, error);
         !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        if (isRealFolder(walk->path()))
            folders.push_back(walk->path());
    }
    // Deepest first; a folder that still holds something stays.
    std::sort(folders.rbegin(), folders.rend());
    for (const fs::path& folder : folders)
        fs::remove(folder, error);
}

// Something that is not a folder where a folder must be. A link to a folder counts as the folder.
bool isFileInTheWay(const fs::path& path) {
    std::error_code ignored;
    return somethingAt(path) && !fs::is_directory(fs::status(path, ignored));
}

// A staged copy counts only when it can be checked: a plain file of the entry's size and digest.
bool isVerifiedCopy(const fs::path& staged, const ManifestFile& entry) {
    std::error_code error;
    if (entry.sha256.empty() || !fs::is_regular_file(fs::symlink_status(staged, error)))
        return false;
    const std::uintmax_t size = fs::file_size(staged, error);
    return !error && entry.size >= 0 && size == static_cast<std::uintmax_t>(entry.size) &&
           ManifestManager::verifyFile(staged, entry.sha256);
}

// Whether everything below `folder` (which lies at `rel` in the instance) is a file of `installed`.
bool holdsOnly(const fs::path& folder, const fs::path& rel,
               const std::set<std::string>& installed) {
    std::error_code error;
    const auto files = filesBelow(folder, error);
    return !error && std::all_of(files.begin(), files.end(), [&](const fs::path& file) {
        return installed.contains(manifestForm(rel / file));
    });
}

bool backUp(const fs::path& instance, const fs::path& backup, const fs::path& rel) {
    const fs::path target = instance / rel;
    const fs::path saved = backup / rel;
    std::error_code error;
    fs::create_directories(saved.parent_path(), error);
    moveFile(target, saved, error);
    if (error) {
        spdlog::error("Failed to backup {}: {}", platform::utf8String(target), error.message());
        return false;
    }
    return true;
}

// Makes room at `rel` for a staged file: what stands there, and a file standing where one of
// its folders must be, move into the backup like a replaced file. `folders` holds the folders
// that earlier files of this apply were put in; they are folders already and are not looked at.
bool displace(const fs::path& instance, const fs::path& backup, const fs::path& rel,
              const std::set<fs::path>& folders) {
    fs::path folder;
    for (auto part = rel.begin(); std::next(part) != rel.end(); ++part) {
        folder /= *part;
        if (folders.contains(folder))
            continue;
        if (isFileInTheWay(instance / folder) && !backUp(instance, backup, folder))
            return false;
    }
    return !somethingAt(instance / rel) || backUp(instance, backup, rel);
}

// Remembers every folder of `rel`, which now holds a file of the apply.
void rememberFolders(const fs::path& rel, std::set<fs::path>& folders) {
    for (fs::path folder = rel.parent_path(); !folder.empty() && folders.insert(folder).second;
         folder = folder.parent_path()) {
    }
}

// Moves what the apply placed at `rel` (a file, or a folder it created for staged files) back
// into the staging folder, where the next install finds the verified files again.
void returnToStaging(const fs::path& instance, const fs::path& staging, const fs::path& rel,
                     std::error_code& error) {
    std::error_code ignored;
    if (!isRealFolder(instance / rel)) {
        fs::create_directories((staging / rel).parent_path(), ignored);
        moveFile(instance / rel, staging / rel, error);
        return;
    }
    for (const fs::path& file : filesBelow(instance / rel, error)) {
        fs::create_directories((staging / rel / file).parent_path(), ignored);
        moveFile(instance / rel / file, staging / rel / file, error);
        if (error)
            return;
    }
    if (!error)
        fs::remove_all(instance / rel, error); // only folders are left
}

// Whatever stands at `rel` or at one of its folders was placed by the failed apply, since the
// backup holds only what this apply moved away from there.
void makeRoomForRestore(const fs::path& instance, const fs::path& staging, const fs::path& rel,
                        std::error_code& error) {
    fs::path folder;
    for (auto part = rel.begin(); std::next(part) != rel.end(); ++part) {
        folder /= *part;
        if (isFileInTheWay(instance / folder)) {
            returnToStaging(instance, staging, folder, error);
            if (error)
                return;
        }
    }
    if (somethingAt(instance / rel))
        returnToStaging(instance, staging, rel, error);
}

} // namespace

PackInstaller::PackInstaller(QObject* parent)
    : QObject(parent)
    // Children as well as members, so that moving the installer to a thread takes them along.
    , m_manifestManager(this)
    , m_downloadManager(this) {
    connect(&m_downloadManager, &network::DownloadManager::progressUpdated, this,
            &PackInstaller::progressUpdated);
    connect(&m_downloadManager, &network::DownloadManager::allCompleted, this,
            &PackInstaller::onDownloadsCompleted);
}

void PackInstaller::install(const ServerInfo& server, const std::string& token) {
    start(server, token, ManifestManager::HashCheck::Cached);
}

void PackInstaller::start(const ServerInfo& server, const std::string& token,
                          ManifestManager::HashCheck check) {
    if (m_running) {
        spdlog::warn("PackInstaller already running");
        return;
    }
    if (!isPlainFolderName(server.id)) {
        spdlog::error("Refusing to install server with invalid id {}", server.id);
        emit installFailed(qtText(server.id), models::Error::make(models::ErrorCode::InvalidPack,
                                                                  "Invalid server id", server.id));
        return;
    }
    m_running = true;
    m_accessToken = token;
    m_serverId = server.id;
    spdlog::info("Starting install for server: {} ({})", server.name, server.id);
    // A launcher killed while saving the local manifest left its temporary file; nothing else
    // ever removes it.
    if (const int leftovers =
            platform::AtomicFile::removeLeftovers(Paths::manifestFile(m_serverId)))
        spdlog::info("Removed {} unfinished manifest saves for {}", leftovers, m_serverId);
    platform::AtomicFile::removeLeftovers(HashCache::fileFor(Paths::instanceDir(m_serverId)));
    // Read before this install records its own manifest: the orphan rule needs both.
    m_previousManifest = m_manifestManager.loadLocalManifest(m_serverId);

    auto manifest = m_manifestManager.fetchManifest(server.pack_manifest_url, m_accessToken);
    if (stoppedQuietly())
        return;
    if (!manifest) {
        models::Error error = manifest.error();
        error.detail = "Failed to fetch manifest";
        fail(std::move(error));
        return;
    }
    m_currentManifest = std::move(*manifest);
    // Checked before anything is written.
    if (const std::string problem = manifestProblem(m_currentManifest); !problem.empty()) {
        spdlog::error("Refusing manifest for {}: {}", m_serverId, problem);
        fail(
            models::Error::make(models::ErrorCode::InvalidPack, problem, server.pack_manifest_url));
        return;
    }
    tidyPaths(m_currentManifest);
    selectOptionalFiles(m_currentManifest, Config::instance().enabledGroupsForServer(m_serverId));

    std::error_code instanceError;
    fs::create_directories(Paths::instanceDir(m_serverId), instanceError);
    if (instanceError) {
        spdlog::error("Cannot create instance folder {}: {}",
                      platform::utf8String(Paths::instanceDir(m_serverId)),
                      instanceError.message());
        fail(models::errorFromErrno(instanceError.value(), "Cannot create the instance folder",
                                    utf8String(Paths::instanceDir(m_serverId))));
        return;
    }
    // What an interrupted apply displaced is settled before anything new is moved.
    if (!OrphanSweep(Paths::instanceDir(m_serverId), m_previousManifest)
             .settleBackup(Paths::backupDir(m_serverId))) {
        fail(models::Error::make(models::ErrorCode::NoPermission, "Cannot clear the backup folder",
                                 utf8String(Paths::backupDir(m_serverId))));
        return;
    }
    fs::remove_all(Paths::backupDir(m_serverId), instanceError); // only pack copies are left
    RemovedFiles(Paths::instanceDir(m_serverId)).prune();
    const auto statuses =
        m_manifestManager.diff(m_currentManifest, Paths::instanceDir(m_serverId), check);
    if (stoppedQuietly())
        return;
    const auto staged = prepareStaging(statuses);
    if (stoppedQuietly())
        return;
    if (!staged) {
        fail(models::Error::make(models::ErrorCode::NoPermission,
                                 "Failed to prepare staging folder",
                                 utf8String(Paths::instanceDir(m_serverId))));
        return;
    }

    m_toApply = outdatedPaths(statuses);
    if (m_toApply.empty()) {
        spdlog::info("All files up to date for {}", m_serverId);
        if (!recordInstalled())
            return;
        m_running = false;
        emit installCompleted(qtText(m_serverId));
        return;
    }
    std::vector<DownloadTask> tasks = downloadTasks(statuses, *staged);
    if (tasks.empty()) {
        finishInstall();
        return;
    }

    m_bytesToFetch = 0;
    for (const DownloadTask& task : tasks)
        m_bytesToFetch += std::max<std::int64_t>(0, task.size);
    spdlog::info("Need to download {} files for {}", tasks.size(), m_serverId);
    m_downloadManager.setMaxConcurrent(Config::instance().settings.max_concurrent_downloads);
    m_downloadManager.setAccessToken(m_accessToken, Config::instance().endpoints.base_url);
    m_downloadManager.addTasks(std::move(tasks));
    m_awaitingDownloads = true;
    m_downloadManager.start();
}

// What a cancelled or failed install fetched stays: a staged file whose size and digest match
// the entry it stands for, and a partial download ("<path>.part") of an entry still to be
// fetched, which the download resumes and checks. Everything else goes, so a stale file is
// never applied.
std::optional<std::set<std::string>>
PackInstaller::prepareStaging(const std::vector<FileStatus>& statuses) {
    const fs::path staging = Paths::stagingDir(m_serverId);
    std::map<std::string, const ManifestFile*> wanted;
    for (const FileStatus& status : statuses) {
        if (status.needsUpdate)
            wanted.emplace(status.file.path, &status.file);
    }

    std::error_code error;
    const auto present = filesBelow(staging, error);
    std::set<std::string> verified;
    std::vector<fs::path> partial;
    for (const fs::path& rel : present) {
        if (error || m_stopToken.stop_requested())
            break;
        const std::string path = manifestForm(rel);
        const auto entry = wanted.find(path);
        if (entry != wanted.end() && isVerifiedCopy(staging / rel, *entry->second)) {
            verified.insert(path);
            continue;
        }
        if (path.ends_with(kPartialSuffix) &&
            wanted.contains(path.substr(0, path.size() - kPartialSuffix.size()))) {
            partial.push_back(rel);
            continue;
        }
        fs::remove(staging / rel, error);
    }
    for (const fs::path& rel : partial) {
        const std::string path = manifestForm(rel);
        if (!error && verified.contains(path.substr(0, path.size() - kPartialSuffix.size())))
            fs::remove(staging / rel, error);
    }
    if (error) {
        spdlog::error("Cannot clear staging folder {}: {}", platform::utf8String(staging),
                      error.message());
        return std::nullopt;
    }
    // A folder left from an older pack may stand where a file is to be downloaded.
    removeEmptyFolders(staging);
    fs::create_directories(staging, error);
    if (!verified.empty())
        spdlog::info("Reusing {} staged files for {}", verified.size(), m_serverId);
    return verified;
}

std::vector<DownloadTask> PackInstaller::downloadTasks(const std::vector<FileStatus>& statuses,
                                                       const std::set<std::string>& staged) const {
    const fs::path staging = Paths::stagingDir(m_serverId);
    std::vector<DownloadTask> tasks;
    for (const FileStatus& status : statuses) {
        if (!status.needsUpdate || staged.contains(status.file.path))
            continue;
        DownloadTask task;
        const std::string encodedPath = percentEncoded(status.file.path);
        task.url = m_currentManifest.base_url + encodedPath;
        for (const std::string& mirror : m_currentManifest.mirrors)
            task.mirrorUrls.push_back(mirror + encodedPath);
        task.destPath = utf8String(staging / utf8Path(status.file.path));
        task.sha256 = status.file.sha256;
        task.size = status.file.size;
        tasks.push_back(std::move(task));
    }
    return tasks;
}

void PackInstaller::onDownloadsCompleted(bool allSucceeded) {
    if (!m_running || !m_awaitingDownloads)
        return;
    m_awaitingDownloads = false;

    if (!allSucceeded) {
        // The files that arrived and verified stay staged for the next install.
        spdlog::error("Some downloads failed for {}", m_serverId);
        fail(downloadsFailure());
        return;
    }
    finishInstall();
}

void PackInstaller::finishInstall() {
    if (!applyStaging(m_serverId)) {
        rollback(m_serverId);
        const std::string failure = "Failed to apply update (rolled back)";
        models::Error error = m_applyFailure;
        error.detail = m_applyError.empty() ? failure : failure + ": " + m_applyError;
        fail(std::move(error));
        return;
    }
    rememberAppliedDigests();
    if (!recordInstalled())
        return;
    m_running = false;
    spdlog::info("Install completed for {}", m_serverId);
    emit installCompleted(qtText(m_serverId));
}

void PackInstaller::rememberAppliedDigests() {
    const fs::path instance = Paths::instanceDir(m_serverId);
    std::map<std::string, const ManifestFile*> listed;
    for (const ManifestFile& file : m_currentManifest.files)
        listed.emplace(file.path, &file);
    // Starts from what the check before the downloads recorded.
    HashCache cache = HashCache::load(instance);
    cache.retain([&](const std::string& path) { return listed.contains(path); });
    for (const fs::path& rel : m_toApply) {
        const std::string path = manifestForm(rel);
        const auto entry = listed.find(path);
        const auto stamp = FileStamp::of(instance / rel);
        if (entry == listed.end() || entry->second->sha256.empty() || !stamp ||
            stamp->size != static_cast<std::uint64_t>(entry->second->size))
            cache.forget(path);
        else
            cache.remember(path, *stamp, entry->second->sha256);
    }
    std::string error;
    if (!cache.save(instance, &error))
        spdlog::warn("Cannot save file digests in {}: {}", platform::utf8String(instance), error);
}

bool PackInstaller::applyStaging(const std::string& id) {
    const fs::path instance = Paths::instanceDir(id);
    const fs::path staging = Paths::stagingDir(id);
    const fs::path backup = Paths::backupDir(id);
    std::error_code ignored;
    // A rollback must restore only what this apply displaces, never files of older versions.
    fs::remove_all(backup, ignored);
    fs::create_directories(backup, ignored);

    m_applyFailure = models::Error::make(models::ErrorCode::Internal, {}, utf8String(instance));
    m_applyError = applyBlocker(instance);
    if (!m_applyError.empty()) {
        spdlog::error("Cannot apply update for {}: {}", id, m_applyError);
        return false;
    }
    std::set<fs::path> folders; // of the instance, holding files of this apply
    for (const fs::path& rel : m_toApply) {
        if (!displace(instance, backup, rel, folders))
            return false;
        const fs::path target = instance / rel;
        std::error_code error;
        if (!folders.contains(rel.parent_path()))
            fs::create_directories(target.parent_path(), ignored);
        moveFile(staging / rel, target, error);
        if (error) {
            spdlog::error("Failed to move staged file {}: {}", platform::utf8String(rel),
                          error.message());
            m_applyFailure.code = models::errorCodeFromErrno(error.value());
            return false;
        }
        rememberFolders(rel, folders);
    }

    fs::remove_all(staging, ignored);
    // A file the apply moved away that is not the previous pack's copy may be the player's.
    if (OrphanSweep(instance, m_previousManifest).settleBackup(backup))
        fs::remove_all(backup, ignored);
    else
        spdlog::warn("Keeping backup folder {}", platform::utf8String(backup));
    spdlog::info("Staging applied for {}", id);
    return true;
}

// A folder where a pack file must go is set aside only when it holds nothing but files of the
// previous pack; anything else in it may be the player's. Checked before the first move, so a
// refused apply changes nothing.
std::string PackInstaller::applyBlocker(const fs::path& instance) const {
    std::set<std::string> installed;
    if (m_previousManifest) {
        for (const models::ManifestFile& file : m_previousManifest->files)
            installed.insert(ManifestManager::tidyPath(file.path));
    }
    for (const fs::path& rel : m_toApply) {
        if (isRealFolder(instance / rel) && !holdsOnly(instance / rel, rel, installed))
            return "the folder " + manifestForm(rel) + " holds files the pack did not install";
    }
    return {};
}

void PackInstaller::rollback(const std::string& id) {
    const fs::path instance = Paths::instanceDir(id);
    const fs::path staging = Paths::stagingDir(id);
    const fs::path backup = Paths::backupDir(id);
    std::error_code ignored;
    if (!fs::exists(backup, ignored)) {
        spdlog::warn("No backup to rollback for {}", id);
        return;
    }
    std::error_code listError;
    const auto saved = leavesBelow(backup, listError);
    if (listError) {
        // Keep the backup: it may hold the only copy of files that were not restored.
        spdlog::error("Rollback failed for {}: {}", platform::utf8String(backup),
                      listError.message());
        return;
    }
    bool restored = true;
    for (const fs::path& rel : saved) {
        const fs::path target = instance / rel;
        std::error_code error;
        makeRoomForRestore(instance, staging, rel, error);
        if (!error) {
            fs::create_directories(target.parent_path(), ignored);
            moveFile(backup / rel, target, error);
        }
        if (error)
            spdlog::error("Rollback failed for {}: {}", platform::utf8String(rel), error.message());
        restored = restored && !error;
    }
    // A file not restored has its only copy there; the next install keeps it aside.
    if (restored)
        fs::remove_all(backup, ignored);
    else
        spdlog::warn("Keeping backup folder {}", platform::utf8String(backup));
    spdlog::info("Rollback completed for {}", id);
}

void PackInstaller::removeOrphans(const PackManifest& manifest, const std::string& id) {
    const fs::path instance = Paths::instanceDir(id);
    OrphanSweep(instance, m_previousManifest)
        .removeOrphans(m_manifestManager.findOrphans(manifest, instance, m_previousManifest));
}

bool PackInstaller::recordInstalled() {
    if (const auto saved = m_manifestManager.saveLocalManifest(m_currentManifest, m_serverId);
        !saved) {
        models::Error error = saved.error();
        error.detail = "Failed to save local manifest";
        fail(std::move(error));
        return false;
    }
    removeOrphans(m_currentManifest, m_serverId);
    return true;
}

void PackInstaller::repair(const std::string& id, const std::string& token,
                           const std::string& manifestUrl) {
    // The manifest address is given, so a local manifest that cannot be read is no obstacle;
    // only a server never installed has nothing to repair.
    if (isPlainFolderName(id) && !somethingAt(Paths::instanceDir(id))) {
        spdlog::error("No local manifest for {} — cannot repair", id);
        emit installFailed(qtText(id), models::Error::make(models::ErrorCode::Internal,
                                                           "No local manifest found", id));
        return;
    }
    ServerInfo server;
    server.id = id;
    server.pack_manifest_url = manifestUrl;
    // A repair is for files that went wrong behind the launcher's back: nothing recorded about
    // them is trusted.
    start(server, token, ManifestManager::HashCheck::Full);
}

void PackInstaller::cancel() {
    m_downloadManager.cancel();
    m_running = false;
    m_awaitingDownloads = false;
}

void PackInstaller::setStopToken(std::stop_token stop) {
    m_stopToken = stop;
    m_manifestManager.setStopToken(std::move(stop));
}

bool PackInstaller::stoppedQuietly() {
    if (!m_stopToken.stop_requested())
        return false;
    spdlog::info("Install cancelled for {}", m_serverId);
    m_running = false;
    m_awaitingDownloads = false;
    return true;
}

void PackInstaller::fail(models::Error error) {
    m_running = false;
    m_awaitingDownloads = false;
    emit installFailed(qtText(m_serverId), std::move(error));
}

models::Error PackInstaller::downloadsFailure() const {
    models::Error worst = DownloadFailure::mostTelling(m_downloadManager.failures());
    worst.detail = "Download failed for some files";
    // A file that cannot be written stands for its folder: that is what the player must fix.
    if (worst.code == models::ErrorCode::DiskFull || worst.code == models::ErrorCode::NoPermission)
        worst.subject = utf8String(Paths::instanceDir(m_serverId));
    // A damaged file is named as the pack names it, not by its place in the staging folder.
    if (worst.code == models::ErrorCode::Corrupted) {
        const fs::path staged = utf8Path(worst.subject);
        const fs::path rel = staged.lexically_relative(Paths::stagingDir(m_serverId));
        if (!rel.empty() && !platform::hasParentStep(manifestForm(rel)))
            worst.subject = manifestForm(rel);
    }
    addSpaceNeeded(worst);
    return worst;
}

void PackInstaller::addSpaceNeeded(models::Error& error) const {
    if (error.code != models::ErrorCode::DiskFull)
        return;
    std::error_code ignored;
    const fs::space_info space = fs::space(Paths::instanceDir(m_serverId), ignored);
    if (ignored)
        return;
    // What arrived is on the disk already; the apply renames and needs no more room.
    const std::int64_t missing = m_bytesToFetch - m_downloadManager.progress().downloadedBytes;
    const auto available = static_cast<std::int64_t>(space.available);
    if (missing > available)
        error.bytesNeeded = missing - available;
}

} // namespace orv::core

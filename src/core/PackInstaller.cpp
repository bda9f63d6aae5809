#include "core/PackInstaller.h"

#include "core/Config.h"
#include "platform/Paths.h"

#include <QUrl>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace orv::core {

namespace fs = std::filesystem;
using models::FileStatus;
using models::PackManifest;
using models::ServerInfo;
using network::DownloadTask;
using platform::Paths;

namespace {

fs::path utf8Path(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string utf8String(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

QString qstring(const std::string& text) {
    return QString::fromStdString(text);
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

// Paths relative to `root` of everything below it that is not a folder, collected before any of
// them is moved, in path order so that an apply is repeatable. A missing root gives none; a walk
// that breaks off sets `error`, so a partial list is never taken for the whole.
std::vector<fs::path> filesBelow(const fs::path& root, std::error_code& error) {
    std::vector<fs::path> files;
    error.clear();
    fs::recursive_directory_iterator walk(root, error);
    if (error == std::errc::no_such_file_or_directory) {
        error.clear();
        return files;
    }
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        std::error_code typeError;
        if (!walk->is_directory(typeError) || walk->is_symlink(typeError))
            files.push_back(walk->path().lexically_relative(root));
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool somethingAt(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

bool isRealFolder(const fs::path& path) {
    std::error_code ignored;
    return fs::is_directory(fs::symlink_status(path, ignored));
}

} // namespace

PackInstaller::PackInstaller(QObject* parent)
    : QObject(parent)
    // Children as well as members, so that moving the installer to a thread takes them along.
    , manifestManager(this)
    , downloadManager(this) {
    connect(&downloadManager, &network::DownloadManager::progressUpdated, this,
            &PackInstaller::progressUpdated);
    connect(&downloadManager, &network::DownloadManager::allCompleted, this,
            &PackInstaller::onDownloadsCompleted);
}

void PackInstaller::install(const ServerInfo& server, const std::string& token) {
    if (running) {
        spdlog::warn("PackInstaller already running");
        return;
    }
    if (!isPlainFolderName(server.id)) {
        spdlog::error("Refusing to install server with invalid id {}", server.id);
        emit installFailed(qstring(server.id), QStringLiteral("Invalid server id"));
        return;
    }
    running = true;
    accessToken = token;
    serverId = server.id;
    spdlog::info("Starting install for server: {} ({})", server.name, server.id);

    auto manifest = manifestManager.fetchManifest(server.pack_manifest_url, accessToken);
    if (stoppedQuietly())
        return;
    if (!manifest) {
        fail(QStringLiteral("Failed to fetch manifest"));
        return;
    }
    currentManifest = std::move(*manifest);
    // Checked before anything is written: a path must never lead out of the instance folder.
    if (const std::string problem = ManifestManager::unsafePathError(currentManifest);
        !problem.empty()) {
        spdlog::error("Refusing manifest for {}: {}", serverId, problem);
        fail(qstring(problem));
        return;
    }
    if (!prepareStaging()) {
        fail(QStringLiteral("Failed to prepare staging folder"));
        return;
    }

    const auto statuses = manifestManager.diff(currentManifest, Paths::instanceDir(serverId));
    if (stoppedQuietly())
        return;
    std::vector<DownloadTask> tasks = downloadTasks(statuses);
    if (tasks.empty()) {
        spdlog::info("All files up to date for {}", serverId);
        if (!recordInstalled())
            return;
        running = false;
        emit installCompleted(qstring(serverId));
        return;
    }

    spdlog::info("Need to download {} files for {}", tasks.size(), serverId);
    downloadManager.setMaxConcurrent(Config::instance().settings.max_concurrent_downloads);
    downloadManager.setAccessToken(accessToken);
    downloadManager.addTasks(std::move(tasks));
    awaitingDownloads = true;
    downloadManager.start();
}

// The staging folder starts empty, so leftovers of a cancelled or failed install are never
// moved into the instance.
bool PackInstaller::prepareStaging() {
    const fs::path staging = Paths::stagingDir(serverId);
    std::error_code error;
    fs::create_directories(Paths::instanceDir(serverId), error);
    error.clear();
    fs::remove_all(staging, error);
    if (error) {
        spdlog::error("Cannot empty staging folder {}: {}", staging.string(), error.message());
        return false;
    }
    fs::create_directories(staging, error);
    return true;
}

std::vector<DownloadTask>
PackInstaller::downloadTasks(const std::vector<FileStatus>& statuses) const {
    const fs::path staging = Paths::stagingDir(serverId);
    std::vector<DownloadTask> tasks;
    for (const FileStatus& status : statuses) {
        if (!status.needsUpdate)
            continue;
        DownloadTask task;
        task.url = currentManifest.base_url + percentEncoded(status.file.path);
        task.destPath = utf8String(staging / utf8Path(status.file.path));
        task.sha256 = status.file.sha256;
        task.size = status.file.size;
        tasks.push_back(std::move(task));
    }
    return tasks;
}

void PackInstaller::onDownloadsCompleted(bool allSucceeded) {
    if (!running || !awaitingDownloads)
        return;
    awaitingDownloads = false;

    if (!allSucceeded) {
        spdlog::error("Some downloads failed for {}", serverId);
        std::error_code ignored;
        fs::remove_all(Paths::stagingDir(serverId), ignored);
        fail(QStringLiteral("Download failed for some files"));
        return;
    }
    if (!applyStaging(serverId)) {
        rollback(serverId);
        fail(QStringLiteral("Failed to apply update (rolled back)"));
        return;
    }
    if (!recordInstalled())
        return;
    running = false;
    spdlog::info("Install completed for {}", serverId);
    emit installCompleted(qstring(serverId));
}

bool PackInstaller::applyStaging(const std::string& id) {
    const fs::path instance = Paths::instanceDir(id);
    const fs::path staging = Paths::stagingDir(id);
    const fs::path backup = Paths::backupDir(id);
    std::error_code ignored;
    // A rollback must restore only what this apply displaces, never files of older versions.
    fs::remove_all(backup, ignored);
    fs::create_directories(backup, ignored);

    std::error_code listError;
    const auto staged = filesBelow(staging, listError);
    if (listError) {
        spdlog::error("Failed to list staged files in {}: {}", staging.string(),
                      listError.message());
        return false;
    }
    for (const fs::path& rel : staged) {
        const fs::path target = instance / rel;
        const fs::path saved = backup / rel;
        std::error_code error;
        if (somethingAt(target)) {
            // Moving a folder aside would lose its content once the backup is cleared.
            if (isRealFolder(target))
                error = std::make_error_code(std::errc::is_a_directory);
            else {
                fs::create_directories(saved.parent_path(), ignored);
                moveFile(target, saved, error);
            }
            if (error) {
                spdlog::error("Failed to backup {}: {}", target.string(), error.message());
                return false;
            }
        }
        fs::create_directories(target.parent_path(), ignored);
        moveFile(staging / rel, target, error);
        if (error) {
            spdlog::error("Failed to move staged file {}: {}", rel.string(), error.message());
            return false;
        }
    }

    fs::remove_all(staging, ignored);
    fs::remove_all(backup, ignored);
    spdlog::info("Staging applied for {}", id);
    return true;
}

void PackInstaller::rollback(const std::string& id) {
    const fs::path instance = Paths::instanceDir(id);
    const fs::path backup = Paths::backupDir(id);
    std::error_code ignored;
    if (!fs::exists(backup, ignored)) {
        spdlog::warn("No backup to rollback for {}", id);
        return;
    }
    std::error_code listError;
    const auto saved = filesBelow(backup, listError);
    if (listError) {
        // Keep the backup: it may hold the only copy of files that were not restored.
        spdlog::error("Rollback failed for {}: {}", backup.string(), listError.message());
        return;
    }
    for (const fs::path& rel : saved) {
        const fs::path target = instance / rel;
        fs::create_directories(target.parent_path(), ignored);
        std::error_code error;
        moveFile(backup / rel, target, error);
        if (error)
            spdlog::error("Rollback failed for {}: {}", rel.string(), error.message());
    }
    fs::remove_all(backup, ignored);
    spdlog::info("Rollback completed for {}", id);
}

void PackInstaller::removeOrphans(const PackManifest& manifest, const std::string& id) {
    for (const fs::path& orphan : manifestManager.findOrphans(manifest, Paths::instanceDir(id))) {
        std::error_code error;
        fs::remove(orphan, error);
        if (error)
            spdlog::warn("Failed to remove orphan {}: {}", orphan.string(), error.message());
        else
            spdlog::debug("Removed orphan: {}", orphan.string());
    }
}

bool PackInstaller::recordInstalled() {
    if (!manifestManager.saveLocalManifest(currentManifest, serverId)) {
        fail(QStringLiteral("Failed to save local manifest"));
        return false;
    }
    removeOrphans(currentManifest, serverId);
    return true;
}

void PackInstaller::repair(const std::string& id, const std::string& token,
                           const std::string& manifestUrl) {
    if (isPlainFolderName(id) && !manifestManager.loadLocalManifest(id)) {
        spdlog::error("No local manifest for {} — cannot repair", id);
        emit installFailed(qstring(id), QStringLiteral("No local manifest found"));
        return;
    }
    ServerInfo server;
    server.id = id;
    server.pack_manifest_url = manifestUrl;
    install(server, token);
}

void PackInstaller::cancel() {
    downloadManager.cancel();
    running = false;
    awaitingDownloads = false;
}

void PackInstaller::setStopToken(std::stop_token stop) {
    stopToken = stop;
    manifestManager.setStopToken(std::move(stop));
}

bool PackInstaller::stoppedQuietly() {
    if (!stopToken.stop_requested())
        return false;
    spdlog::info("Install cancelled for {}", serverId);
    running = false;
    awaitingDownloads = false;
    return true;
}

void PackInstaller::fail(const QString& error) {
    running = false;
    awaitingDownloads = false;
    emit installFailed(qstring(serverId), error);
}

} // namespace orv::core

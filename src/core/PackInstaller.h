#pragma once

#include "core/ManifestManager.h"
#include "models/Error.h"
#include "models/PackManifest.h"
#include "models/ServerInfo.h"
#include "network/DownloadManager.h"
#include "network/DownloadProgress.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace orv::core {

// Brings a server's pack on disk up to date with its remote manifest: the files that are
// missing or differ are downloaded into the staging folder, and only when all of them arrived
// are they moved into the instance folder, each file they replace first moved into the backup
// folder so that a failed move can be undone. Then the manifest is kept as the local manifest
// and the files that no longer belong to the pack (ManifestManager::findOrphans), like those the
// apply moved out of its way, go only while they hold the bytes the last install recorded; any
// other is kept aside (OrphanSweep). Files to preserve are fetched only when missing, optional
// ones only for the groups the player turned on (Config::enabledGroupsForServer).
// Verified files in the staging folder outlive a cancelled or failed install, so the next one
// downloads only what is still missing.
//
// Every install that is started ends in exactly one installCompleted or installFailed, unless
// it is cancelled; the answer may come before install() returns. GUI thread only.
class PackInstaller : public QObject {
    Q_OBJECT

public:
    explicit PackInstaller(QObject* parent = nullptr);

    void install(const models::ServerInfo& server, const std::string& accessToken);
    // A full install of a server installed before. The local manifest holds no address, so the
    // caller passes the server's pack_manifest_url as the latest server list gives it; the local
    // manifest need not be readable.
    void repair(const std::string& serverId, const std::string& accessToken,
                const std::string& manifestUrl);
    // Ends the install in progress for good: its downloads stop, and nothing of it is applied
    // or announced afterwards. No signal.
    void cancel();

    bool isRunning() const { return m_running; }

    // Once a stop is requested, the install in progress ends quietly at its next step (the
    // manifest fetch, the check of the files on disk); an apply that began is finished. Its
    // downloads are stopped by cancel().
    void setStopToken(std::stop_token stop);

signals:
    void progressUpdated(network::DownloadProgress progress);
    void installCompleted(QString serverId);
    void installFailed(QString serverId, orv::models::Error error);

private slots:
    void onDownloadsCompleted(bool allSucceeded);

private:
    void start(const models::ServerInfo& server, const std::string& accessToken,
               ManifestManager::HashCheck check);
    // The paths of the entries whose verified copy is already staged; nothing when the staging
    // folder could not be cleared of everything else.
    std::optional<std::set<std::string>>
    prepareStaging(const std::vector<models::FileStatus>& statuses);
    std::vector<network::DownloadTask>
    downloadTasks(const std::vector<models::FileStatus>& statuses,
                  const std::set<std::string>& staged) const;
    // Applies the staged files, records the install and answers.
    void finishInstall();
    // Records the digests of the files just put in place: each was checked when it arrived, so
    // the next Play need not read it again.
    void rememberAppliedDigests();
    bool applyStaging(const std::string& serverId);
    // Why the staged files cannot all be put in place without losing a player's files, or empty.
    std::string applyBlocker(const std::filesystem::path& instance) const;
    void rollback(const std::string& serverId);
    void removeOrphans(const models::PackManifest& manifest, const std::string& serverId);
    // Saves the local manifest and removes orphans; false (and installFailed) when the manifest
    // could not be saved, so a game is never started with the launch section of an older pack.
    bool recordInstalled();
    void fail(models::Error error);
    // The failure of a download batch as the player should hear it: the most telling of the
    // failed files (a full disk before a missing file before a network error).
    models::Error downloadsFailure() const;
    // A full disk also says how much more room the downloads still need.
    void addSpaceNeeded(models::Error& error) const;
    // True (and the install over, without a signal) when a stop was requested.
    bool stoppedQuietly();

    ManifestManager m_manifestManager;
    network::DownloadManager m_downloadManager;
    models::PackManifest m_currentManifest;
    // The local manifest as the install found it: what the last successful install placed.
    std::optional<models::PackManifest> m_previousManifest;
    // Relative paths of the files the install moves into place, in path order.
    std::vector<std::filesystem::path> m_toApply;
    // Why the last apply could not start, for the player; empty after a failed move.
    std::string m_applyError;
    models::Error m_applyFailure;
    // Bytes the current batch fetches, for the room a full disk lacks.
    std::int64_t m_bytesToFetch = 0;
    std::string m_serverId;
    std::string m_accessToken;
    std::stop_token m_stopToken;
    bool m_running = false;
    // The current install waits for its download batch; a batch's end that arrives otherwise
    // belongs to a cancelled install.
    bool m_awaitingDownloads = false;
};

} // namespace orv::core

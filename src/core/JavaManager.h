#pragma once

#include "models/Error.h"
#include "models/JavaDistribution.h"
#include "network/DownloadPolicy.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace orv::core {

// Provides a `java` of one exact major version: one the launcher unpacked earlier, one installed
// on the computer, or the configured archive downloaded, verified and unpacked. Remembers
// nothing between calls; every call searches afresh and may block for seconds.
class JavaManager : public QObject {
    Q_OBJECT

public:
    explicit JavaManager(QObject* parent = nullptr);

    // The executable's path, or why no runtime could be provided: JavaNotFound when none is
    // configured or the archive holds none where configured, the download's error (NotFound,
    // NoConnection, Corrupted for a digest mismatch, ...), the unpack's, or Cancelled.
    models::Result<std::filesystem::path> ensureJava(int version);

    // `exe` itself, when it runs and reports the major `version` (any, for a version of 0 or
    // less); else JavaUnusable with the reason in English and `exe` as the subject.
    models::Result<std::filesystem::path> checkJava(const std::filesystem::path& exe,
                                                    int version) const;

    std::optional<models::JavaDistribution> findDistribution(int version) const;
    std::optional<std::filesystem::path> findLocalJava(int version) const;
    std::optional<std::filesystem::path> findSystemJava(int version) const;

    // Major version printed by `exe --version`, or by `exe -version` where a runtime older than
    // Java 9 refuses the former; 0 when it cannot be told.
    int probeJavaVersion(const std::filesystem::path& exe) const;

    // Downloads the archive into the cache, checks its SHA-256 when one is configured and
    // unpacks it as <javaDir>/<id>. Succeeds when the runtime folder is complete and in place.
    // The download follows the pack files' rules (network::ResumableDownload): retried, given up
    // only once it stalls, and a cut-off archive continued by the next try or the next call.
    models::Result<void> downloadJava(const models::JavaDistribution& distribution);

    // Unpacks zip or tar.gz (recognised from the data; `type` is informational) below `dest`,
    // keeping permissions. Entries that would land outside `dest` fail the whole unpack. A
    // failed write says why through errno's code (DiskFull, NoPermission, else Internal); an
    // archive that cannot be read through, or whose entries aim outside `dest`, is Corrupted.
    static models::Result<void> extractArchive(const std::filesystem::path& archive,
                                               const std::filesystem::path& dest,
                                               const std::string& type);

    // Where installed runtimes are looked for; the platform's usual folders by default.
    void setInstallationRoots(std::vector<std::filesystem::path> roots);
    // Limits for one version probe and for the command search.
    void setTimeLimits(std::chrono::milliseconds probe, std::chrono::milliseconds search);
    // Once a stop is requested, a download in progress ends at once and nothing more is tried.
    void setStopToken(std::stop_token stop);
    // Stall window, retries and pauses of the runtime download.
    void setDownloadPolicy(const network::DownloadPolicy& policy);

signals:
    void downloadProgress(std::int64_t downloaded, std::int64_t total);
    void statusMessage(QString msg);

private:
    using Candidates = std::vector<std::filesystem::path>;

    void addJavaHomeCandidate(Candidates& candidates) const;
    void addInstalledCandidates(Candidates& candidates) const;
    void addCommandSearchCandidates(Candidates& candidates) const;
    models::Result<std::filesystem::path> downloadAndLocate(int version);
    models::Result<void> downloadArchive(const models::JavaDistribution& distribution,
                                         const std::filesystem::path& archive);
    models::Result<void> unpackRuntime(const models::JavaDistribution& distribution,
                                       const std::filesystem::path& archive);

    network::DownloadPolicy m_downloadPolicy;
    std::stop_token m_stop;

    std::vector<std::filesystem::path> m_installationRoots;
    std::chrono::milliseconds m_probeLimit{10000};
    std::chrono::milliseconds m_searchLimit{5000};
};

} // namespace orv::core

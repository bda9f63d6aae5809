#pragma once

#include "models/Error.h"
#include "models/FileStatus.h"
#include "models/PackManifest.h"
#include "network/HttpClient.h"

#include <QObject>

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace orv::core {

// Pack manifests and the files they describe: fetching the remote manifest, the local copy of
// the last installed one, the comparison with the files on disk and the orphan scan. Reports
// through return values and log lines only. The hashing helpers are static and thread-safe:
// download workers call them on their own threads.
class ManifestManager : public QObject {
    Q_OBJECT

public:
    explicit ManifestManager(QObject* parent = nullptr);

    // The error of a failed exchange, a status outside 200..299 or a body that is not a manifest.
    models::Result<models::PackManifest> fetchManifest(const std::string& url,
                                                       const std::string& accessToken);
    // Replaces the server's manifest.json atomically, unless it already holds this manifest
    // (an up-to-date pack is never written to, so it plays from a read-only folder); an error
    // (logged) when it was not written.
    models::Result<void> saveLocalManifest(const models::PackManifest& manifest,
                                           const std::string& serverId);
    // Empty, without a log line, when the server was never installed; empty with a warning when
    // the file cannot be read or parsed.
    std::optional<models::PackManifest> loadLocalManifest(const std::string& serverId);

    // Once a stop is requested, a fetch in progress fails at once and a diff ends after the file
    // it is hashing, incomplete: a caller that sets a stop token checks it before using a diff.
    void setStopToken(std::stop_token stop);

    // How a diff learns the content of a file whose size matches.
    enum class HashCheck {
        // The digest recorded by the last check or install (HashCache) while the file's stamp is
        // unchanged; every other file is read.
        Cached,
        // Every file is read, as a repair must not trust anything on disk.
        Full,
    };

    // One status per manifest file, in manifest order. A file to preserve is up to date once
    // anything stands at its path. A file is hashed only when it exists, its size matches and
    // the manifest gives a digest. The digests found are recorded for the next
    // check (HashCache), which changes how a digest is obtained, never the outcome.
    std::vector<models::FileStatus> diff(const models::PackManifest& manifest,
                                         const std::filesystem::path& installDir,
                                         HashCheck check = HashCheck::Cached);
    // Full paths of the regular files under `installDir` that no longer belong to the pack, in
    // walk order: a file `previous` listed with a digest and not to preserve that `manifest`
    // does not list, and an unlisted file inside a top-level folder that `manifest` places
    // files in, unless the game writes the player's files there (saves, screenshots, logs,
    // crash-reports, resourcepacks, shaderpacks). The game writes its options, saves, logs and
    // screenshots beside the pack, so anything else is the player's and never one; nothing
    // under ".orv" is either. Paths compare tidied, case-sensitively. Whether an orphan still
    // holds the pack's bytes is the caller's to check.
    std::vector<std::filesystem::path>
    findOrphans(const models::PackManifest& manifest, const std::filesystem::path& installDir,
                const std::optional<models::PackManifest>& previous = std::nullopt);

    // The text saveLocalManifest writes: every key, ascending order, 2-space indent, UTF-8 as
    // is. Throws nlohmann's type_error on invalid UTF-8.
    static std::string toText(const models::PackManifest& manifest);

    // A manifest names files that are written below the instance folder, so every path must
    // stay there: not empty, relative, no ".." component, no backslash or NUL, not under the
    // launcher's ".orv" folder; and no file named twice or also used as a folder of another
    // (compared tidied). The same manifest serves Windows players, so a path must also be one
    // Windows holds as written: no device name (CON, NUL, COM1…, with any extension), no name
    // ending in a dot or space, none of : * ? " < > | or control characters, and no two paths
    // that differ only by letter case. Returns the reason for the first path that breaks a rule,
    // or empty.
    static std::string unsafePathError(const models::PackManifest& manifest);

    // The path as the file's name: "." components, repeated and trailing separators gone, so
    // "./mods//a.jar" gives "mods/a.jar". Empty for the instance folder itself.
    static std::string tidyPath(const std::string& path);

    // The group an optional file belongs to: its `group`, else a group of its own named by its
    // path.
    static std::string groupOf(const models::ManifestFile& file);

    // Every group of optional files the pack offers, sorted: those its optional files name and,
    // for a local manifest, those recorded in its optional_groups (a group that is off has no
    // files there).
    static std::vector<std::string> offeredGroups(const models::PackManifest& manifest);

    // SHA-256 of the file's bytes as 64 lower-case hex digits, streamed through a 64 KiB buffer.
    // Empty when the file cannot be opened (logged) or the digest library fails (not logged).
    static std::string sha256File(const std::filesystem::path& path);
    static std::string sha256File(const std::string& utf8Path);

    // True when `expectedSha256` is empty (no check) or equals the file's digest exactly;
    // upper-case hex never matches.
    static bool verifyFile(const std::filesystem::path& path, const std::string& expectedSha256);

private:
    network::HttpClient m_http;
    std::stop_token m_stopToken;
};

} // namespace orv::core

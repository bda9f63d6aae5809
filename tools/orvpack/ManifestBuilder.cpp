/*
 * Builds a pack manifest from a folder. It loads the ignore rules and walks the folder with
 * FolderWalk, collecting files that are neither excluded nor ignored. The files are sorted by path
 * and checked by the launcher's path rule, then each is sized and hashed, reusing a recorded
 * digest when the file's stamp matches. Afterwards the record is rewritten unless it was loaded
 * and holds the same entries; a failed save becomes a warning, not an error. packBaseUrl
 * separately normalizes the base address.
 */
#include "ManifestBuilder.h"

#include "IgnoreRules.h"
#include "core/HashCache.h"
#include "core/ManifestManager.h"
#include "platform/FileSystem.h"

#include <QUrl>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>
#include <vector>

namespace orv::pack {

namespace fs = std::filesystem;
using core::FileStamp;
using core::HashCache;
using models::ManifestFile;

namespace {

// The path for a message: quoted, and with bytes that are not UTF-8 shown as U+FFFD.
std::string shown(const std::string& path) {
    // The replace handler substitutes U+FFFD for invalid bytes; the JSON dump adds the quotes.
    return nlohmann::json(path).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool isUtf8(const std::string& text) {
    try {
        (void)nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

// Compares component by component, so "/pack" does not contain "/packs/x" as a string prefix test
// would claim.
bool isWithin(const fs::path& root, const fs::path& path) {
    auto at = path.begin();
    for (const fs::path& part : root) {
        if (at == path.end() || *at != part)
            return false;
        ++at;
    }
    return true;
}

struct Found {
    std::string path;
    fs::path file; // what to read: the file itself, or the one a link leads to
};

// Lists the pack's files below `folder`, not descending into ignored folders.
class FolderWalk {
public:
    FolderWalk(fs::path root, const IgnoreRules& rules, const std::set<std::string>& excluded)
        : m_root(std::move(root))
        , m_rules(rules)
        , m_excluded(excluded) {
        std::error_code ignored;
        // Canonical, to compare with the canonical targets of links.
        m_canonicalRoot = fs::canonical(m_root, ignored);
    }

    bool walk(const fs::path& folder, std::vector<Found>& found, std::string& error) {
        std::error_code ec;
        fs::directory_iterator entries(folder, ec);
        if (ec) {
            error = "Cannot list " + shown(platform::utf8String(folder)) + ": " + ec.message();
            return false;
        }
        // Increments with an error code so a listing failure ends the loop instead of throwing; it
        // is reported just below.
        for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
            if (!visit(entries->path(), found, error))
                return false;
        }
        if (ec) {
            error = "Cannot list " + shown(platform::utf8String(folder)) + ": " + ec.message();
            return false;
        }
        return true;
    }

private:
    bool visit(const fs::path& entry, std::vector<Found>& found, std::string& error) {
        // The path relative to the root with "/" separators, the form the ignore rules and the
        // excluded set use.
        const std::string path = platform::genericUtf8String(entry.lexically_relative(m_root));
        if (!isUtf8(path)) {
            error = "File name is not UTF-8: " + shown(path);
            return false;
        }
        // Excluded paths are skipped by exact match before anything is looked up on disk.
        if (m_excluded.contains(path))
            return true;
        std::error_code ec;
        // Looks at the link itself, not at what it leads to.
        const fs::file_status own = fs::symlink_status(entry, ec);
        fs::path target = entry;
        if (!ec && fs::is_symlink(own)) {
            // Resolves the whole chain of links; a failure here is reported as a broken link.
            target = fs::canonical(entry, ec);
            if (ec) {
                error = shown(path) + " is a broken link";
                return false;
            }
        }
        const fs::file_status status = fs::status(target, ec);
        const bool isFolder = !ec && fs::is_directory(status);
        // Ignored entries are dropped before the link checks, so an ignored link may lead
        // anywhere.
        if (m_rules.ignores(path, isFolder))
            return true;
        // `target` differs from `entry` only for a link.
        if (target != entry && !isWithin(m_canonicalRoot, target)) {
            error = shown(path) + " links outside the pack folder";
            return false;
        }
        if (isFolder) {
            // Only real folders are descended into.
            if (target != entry) {
                error = shown(path) + " links to a folder; links to folders are not followed";
                return false;
            }
            return walk(entry, found, error);
        }
        // A failed status lookup also ends here.
        if (ec || !fs::is_regular_file(status)) {
            error = shown(path) + " is neither a regular file nor a folder";
            return false;
        }
        // Keeps the listed path and the file whose bytes are read.
        found.push_back({path, target});
        return true;
    }

    fs::path m_root;
    fs::path m_canonicalRoot;
    const IgnoreRules& m_rules;
    const std::set<std::string>& m_excluded;
};

// The digest of the bytes `stamp` describes; empty when the file changed while it was read or
// cannot be read.
std::string digestAsOf(const fs::path& file, const FileStamp& stamp) {
    // The stamp is taken again after hashing; a different one means the file changed while it was
    // read.
    std::string digest = core::ManifestManager::sha256File(file);
    const std::optional<FileStamp> after = FileStamp::of(file);
    if (!after || *after != stamp)
        return {};
    return digest;
}

} // namespace

ManifestBuilder::ManifestBuilder(fs::path folder)
    : m_folder(std::move(folder)) {}

std::optional<models::PackManifest> ManifestBuilder::build(const BuildOptions& options,
                                                           std::string& error) {
    // Resets the state left by an earlier build.
    m_stats = {};
    m_recordWarning.clear();
    std::error_code ec;
    if (!fs::is_directory(m_folder, ec)) {
        error = "Not a folder: " + shown(platform::utf8String(m_folder));
        return std::nullopt;
    }
    const std::optional<IgnoreRules> rules = IgnoreRules::load(m_folder / kIgnoreFile, error);
    if (!rules)
        return std::nullopt;

    // The tool's own files are never the pack's.
    std::set<std::string> excluded = options.excluded;
    // The ignore file and the digest record are never listed.
    excluded.insert(kIgnoreFile);
    excluded.insert(kRecordFile);
    std::vector<Found> found;
    FolderWalk walk(m_folder, *rules, excluded);
    if (!walk.walk(m_folder, found, error))
        return std::nullopt;
    if (found.empty()) {
        error = "No files to list in " + shown(platform::utf8String(m_folder));
        return std::nullopt;
    }
    // The walk order depends on the file system; sorting by path makes the manifest order stable.
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.path < b.path; });

    models::PackManifest manifest;
    manifest.pack_id = options.packId;
    manifest.version = options.packVersion;
    manifest.base_url = options.baseUrl;
    manifest.launch = options.launch;
    manifest.java_version = options.javaVersion;
    // Entries are pushed in the order of `found`, so index i addresses the same file in both
    // below.
    for (const Found& file : found) {
        ManifestFile entry;
        entry.path = file.path;
        manifest.files.push_back(std::move(entry));
    }
    // The launcher's own rules, so that whatever it would refuse to install is refused here.
    if (std::string unsafe = core::ManifestManager::unsafePathError(manifest); !unsafe.empty()) {
        error = std::move(unsafe);
        return std::nullopt;
    }

    const fs::path recordFile = m_folder / kRecordFile;
    const HashCache known = HashCache::loadFile(recordFile);
    HashCache seen;
    for (std::size_t i = 0; i < found.size(); ++i) {
        ManifestFile& entry = manifest.files[i];
        const std::optional<FileStamp> stamp = FileStamp::of(found[i].file);
        if (!stamp) {
            error = "Cannot read " + shown(entry.path);
            return std::nullopt;
        }
        entry.size = static_cast<std::int64_t>(stamp->size);
        // A digest the record keeps for this path and stamp saves opening the file.
        if (std::optional<std::string> recorded = known.digest(entry.path, *stamp)) {
            entry.sha256 = std::move(*recorded);
            ++m_stats.fromRecord;
        } else {
            entry.sha256 = digestAsOf(found[i].file, *stamp);
            ++m_stats.hashed;
            if (entry.sha256.empty()) {
                error = "Cannot read " + shown(entry.path) + ", or it changed while it was read";
                return std::nullopt;
            }
        }
        // Every listed file goes into the new record, so files no longer listed drop out of it.
        seen.remember(entry.path, *stamp, entry.sha256);
    }
    m_stats.files = found.size();

    // Saved when the record was not loaded or differs; on failure saveFile fills the warning with
    // the cause, which is then prefixed, and the build still succeeds.
    if (!(known.wasLoaded() && seen.sameEntries(known)) &&
        !seen.saveFile(recordFile, &m_recordWarning))
        m_recordWarning = "Cannot save the digest record " +
                          shown(platform::utf8String(recordFile)) + ": " + m_recordWarning;
    return manifest;
}

std::optional<std::string> packBaseUrl(const std::string& url) {
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != "http" && scheme != "https") || parsed.host().isEmpty())
        return std::nullopt;
    if (parsed.hasQuery() || parsed.hasFragment())
        return std::nullopt; // a path appended after them would not be part of the path
    return url.ends_with('/') ? url : url + '/';
}

} // namespace orv::pack

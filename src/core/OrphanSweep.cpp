/*
 * Decides, for each file leaving the instance, whether it may be deleted or must be kept aside.
 * The constructor indexes the previous manifest's entries that carry a digest by tidied path.
 * holdsRecordedBytes checks a file against that index. removeOrphans deletes the orphans that
 * match and hands the rest to RemovedFiles. settleBackup never deletes: matching files stay for
 * the caller to remove with the folder, and it reports whether every other file was kept aside.
 */
#include "core/OrphanSweep.h"

#include "core/ManifestManager.h"
#include "platform/FileSystem.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <system_error>

namespace orv::core {

namespace fs = std::filesystem;

OrphanSweep::OrphanSweep(const fs::path& instance,
                         const std::optional<models::PackManifest>& previous)
    : m_instance(instance)
    , m_removed(instance) {
    if (!previous)
        return;
    for (const models::ManifestFile& file : previous->files) {
        if (!file.sha256.empty())
            m_recorded.emplace(ManifestManager::tidyPath(file.path), file);
    }
}

// False for an unindexed path, a link, a non-regular file, a negative recorded size or a size
// mismatch; the file is hashed only once the sizes agree.
bool OrphanSweep::holdsRecordedBytes(const fs::path& file, const std::string& relative) const {
    const auto entry = m_recorded.find(relative);
    if (entry == m_recorded.end())
        return false;
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(file, error)))
        return false;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error || entry->second.size < 0 || size != static_cast<std::uintmax_t>(entry->second.size))
        return false;
    return ManifestManager::sha256File(file) == entry->second.sha256;
}

void OrphanSweep::removeOrphans(const std::vector<fs::path>& orphans) const {
    for (const fs::path& orphan : orphans) {
        // The generic form of this lexical path is compared with the tidied keys of m_recorded.
        const fs::path relative = orphan.lexically_relative(m_instance);
        if (!holdsRecordedBytes(orphan, platform::genericUtf8String(relative))) {
            m_removed.keep(orphan, relative);
            continue;
        }
        std::error_code error;
        fs::remove(orphan, error);
        if (error)
            spdlog::warn("Failed to remove orphan {}: {}", platform::utf8String(orphan),
                         error.message());
        else
            spdlog::debug("Removed orphan: {}", platform::utf8String(orphan));
    }
}

bool OrphanSweep::settleBackup(const fs::path& backup) const {
    std::error_code error;
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator walk(backup, error);
         !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        std::error_code typeError;
        // A link is collected as a file even when it points to a folder.
        if (walk->is_symlink(typeError) || !walk->is_directory(typeError))
            files.push_back(walk->path());
    }
    // A backup folder that does not exist leaves nothing to settle, so the result is true.
    if (error && error != std::errc::no_such_file_or_directory) {
        spdlog::error("Cannot look through backup folder {}: {}", platform::utf8String(backup),
                      error.message());
        return false;
    }
    std::sort(files.begin(), files.end());
    bool settled = true;
    for (const fs::path& file : files) {
        const fs::path relative = file.lexically_relative(backup);
        if (!holdsRecordedBytes(file, platform::genericUtf8String(relative)))
            settled = m_removed.keep(file, relative) && settled;
    }
    return settled;
}

} // namespace orv::core

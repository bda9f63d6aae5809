#pragma once

#include "core/RemovedFiles.h"
#include "models/ManifestFile.h"
#include "models/PackManifest.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orv::core {

// Settles the files that leave the instance at an install. A file is deleted only while it holds
// exactly the bytes the previous install recorded for its path; anything else may carry the
// player's work and is kept aside (RemovedFiles). A file that cannot be kept aside stays where it
// is: a failure to keep never turns into a delete.
class OrphanSweep {
public:
    OrphanSweep(const std::filesystem::path& instance,
                const std::optional<models::PackManifest>& previous);

    // `orphans`: full paths below the instance folder, as ManifestManager::findOrphans gives them.
    void removeOrphans(const std::vector<std::filesystem::path>& orphans) const;

    // The files an apply moved out of its way into `backup`, before the backup goes. False when
    // one could not be kept aside: the backup folder must then stay.
    bool settleBackup(const std::filesystem::path& backup) const;

private:
    bool holdsRecordedBytes(const std::filesystem::path& file, const std::string& relative) const;

    std::filesystem::path m_instance;
    // Tidied path -> the previous install's entry, for the entries that carry a digest.
    std::map<std::string, models::ManifestFile> m_recorded;
    RemovedFiles m_removed;
};

} // namespace orv::core

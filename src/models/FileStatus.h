#pragma once

#include "models/ManifestFile.h"

namespace orv::models {

// One line of a manifest diff: a copy of the manifest entry and whether it must be downloaded.
struct FileStatus {
    ManifestFile file;
    bool needsUpdate = false;

    bool operator==(const FileStatus&) const = default;
};

} // namespace orv::models

#pragma once

#include <QMetaType>

#include <cstdint>
#include <string>

namespace orv::models {

// The aggregated state of the current download batch, passed by value in signals.
struct DownloadProgress {
    std::int32_t totalFiles = 0;
    std::int32_t completedFiles = 0;
    std::int32_t failedFiles = 0;
    std::int64_t totalBytes = 0;
    std::int64_t downloadedBytes = 0; // every byte received in the batch so far
    std::string currentFile;
    std::int64_t currentFileBytes = 0;
    std::int64_t currentFileTotal = 0; // 0 while unknown
};

} // namespace orv::models

Q_DECLARE_METATYPE(orv::models::DownloadProgress)

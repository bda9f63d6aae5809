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
    // Bytes of the batch's files on disk: kept parts count from the start, each byte received
    // once, and bytes a restart drops are taken off again.
    std::int64_t downloadedBytes = 0;
    std::string currentFile;
    std::int64_t currentFileBytes = 0;
    std::int64_t currentFileTotal = 0; // 0 while unknown
};

} // namespace orv::models

Q_DECLARE_METATYPE(orv::models::DownloadProgress)

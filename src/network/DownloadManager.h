#pragma once

#include "models/Error.h"
#include "network/BatchGate.h"
#include "network/DownloadBatch.h"
#include "network/DownloadPolicy.h"
#include "network/DownloadProgress.h"
#include "network/DownloadTask.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orv::network {

// Downloads a batch of files on the transfer engine and reports aggregated progress and the
// batch's end on the thread that owns the manager (the GUI thread). Files start first in, first
// out, the next one as soon as its server has room: at most maxConcurrent at a time per server
// over HTTP/1.1 (each on a connection of its own, kept for the next file), and up to
// maxStreams at once on one connection once the server has answered over HTTP/2. A cancelled
// batch is over for good: its transfers are aborted and nothing it still reports is counted or
// announced.
class DownloadManager : public QObject {
    Q_OBJECT

public:
    explicit DownloadManager(QObject* parent = nullptr);
    ~DownloadManager() override;

    void setMaxConcurrent(std::int32_t n); // at least 1
    // Files at once on one HTTP/2 connection; at least 1. 100 by default: on a far line, fewer
    // leave it idle between answers (64 streams over 150 ms carry only ~430 small files a
    // second), and 100 is what servers allow at least (nginx 128, libcurl's own cap 100).
    void setMaxStreams(std::int32_t n);
    // The token of the tasks that carry none, and the origin it belongs to (see
    // HttpClient::tokenOrigin): without one it goes over https only.
    void setAccessToken(const std::string& token, const std::string& origin = {});
    // Stall window and retries of the batches started from now on.
    void setPolicy(const DownloadPolicy& policy);
    // Starts a batch's counting afresh; call only while idle.
    void addTasks(std::vector<DownloadTask> tasks);
    void start();
    void cancel();
    // The record the signals carry, as it stands now.
    DownloadProgress progress() const;
    // The failed files of the current or last batch, one each, in the order they failed: the
    // error's subject is the task's destPath, its detail names the URL. A batch's start empties
    // it, and nothing of a cancelled batch reaches a later one.
    std::vector<models::Error> failures() const;

signals:
    void progressUpdated(DownloadProgress progress);
    void fileCompleted(QString path);
    void fileFailed(QString path, QString error);
    void allCompleted(bool allSucceeded);

private:
    // The batch's reports, on the manager's thread.
    DownloadBatch::Reports reports();
    void takeProgress(const std::vector<DownloadBatch::FileCount>& counts);
    void takeFinished(int file, const std::string& destPath, const std::string& url,
                      std::int64_t downloaded, std::int64_t total, models::Error error);
    void finishBatchIfDone();
    // Folds a file's count into the batch's; under the lock.
    void countFile(int file, std::int64_t downloaded, std::int64_t total);
    // Waits for the running batch's transfers to end, at most `timeoutMs` (-1: no limit).
    void waitForBatch(int timeoutMs);

    std::int32_t m_maxConcurrent = 4;
    std::int32_t m_maxStreams = 100;
    std::string m_accessToken;
    std::string m_accessTokenOrigin;
    DownloadPolicy m_policy;
    std::deque<DownloadTask> m_queue;
    std::shared_ptr<DownloadBatch> m_batch;
    // What the batch count holds of each running file: its bytes on disk. Bytes kept from an
    // earlier download count from the file's start, each byte received adds once, and bytes
    // dropped (a restart from the first byte, a part that failed its check) leave the count
    // again, so it never holds a byte twice and ends at totalBytes when every file is in.
    std::map<int, std::int64_t> m_fileCounts;
    // Files of the batch whose end has not been handled yet.
    std::int32_t m_unfinished = 0;
    DownloadProgress m_batchProgress;
    std::vector<models::Error> m_failures;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_cancelled{false};
    std::shared_ptr<BatchGate> m_gate = std::make_shared<BatchGate>();
    mutable QMutex m_mutex;
};

} // namespace orv::network

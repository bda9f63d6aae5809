#pragma once

#include "models/Error.h"
#include "network/BatchGate.h"
#include "network/DownloadPolicy.h"
#include "network/DownloadProgress.h"
#include "network/DownloadTask.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::network {

class DownloadWorker;

// Downloads a batch of files, at most maxConcurrent at a time, and reports aggregated progress
// and the batch's end on the thread that owns the manager (the GUI thread). A batch starts
// maxConcurrent workers (fewer for a shorter batch), each on a thread of its own for the whole
// batch, and they take the queued tasks first in, first out, the next one as soon as their last
// one is done. A cancelled batch is over for good: its transfers are aborted and nothing it still
// reports is counted or announced.
class DownloadManager : public QObject {
    Q_OBJECT

public:
    explicit DownloadManager(QObject* parent = nullptr);
    ~DownloadManager() override;

    void setMaxConcurrent(std::int32_t n); // at least 1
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

private slots:
    void onWorkerProgress(int64_t downloaded, int64_t total);
    void onWorkerInheritedBytes(int64_t bytes);
    void onWorkerFinished(QString path, bool success, QString error, int64_t downloaded,
                          int64_t total, orv::models::Error failure);

private:
    void startWorkers();
    // The next queued task for a worker of the batch behind `batch`; none once that batch has
    // ended. Called on the workers' threads.
    std::optional<DownloadTask> takeTask(const BatchGate& batch);
    void forgetWorker(const DownloadWorker* worker);
    void finishBatchIfDone();
    // Waits, at most until `deadline`, for every worker thread to end; their batches must be over.
    void stopWorkers(QDeadlineTimer deadline);
    // Index in `m_workers` of the object that sent the signal being handled, or -1.
    int indexOfSender() const;
    // Folds a worker's count of its current file into the batch's; under the lock.
    void countFile(int index, std::int64_t downloaded, std::int64_t total);

    std::int32_t m_maxConcurrent = 4;
    std::string m_accessToken;
    std::string m_accessTokenOrigin;
    DownloadPolicy m_policy;
    std::deque<DownloadTask> m_queue;
    // The batch's workers whose thread has not ended yet; each is a child of its thread, and the
    // threads are the manager's children.
    std::vector<DownloadWorker*> m_workers;
    // What the batch count holds of the file a worker is on. The count takes the bytes the file
    // has on disk beyond those inherited from an earlier download, once: a retry that starts
    // over adds nothing until it passes what was counted, and the count never drops.
    struct FileCount {
        std::int64_t inherited = 0;
        std::int64_t counted = 0;
    };
    std::vector<FileCount> m_fileCounts; // index-aligned with `m_workers`
    // Tasks taken by the workers whose result has not been handled yet.
    std::int32_t m_unfinished = 0;
    DownloadProgress m_batchProgress;
    std::vector<std::string> m_errors;
    std::vector<models::Error> m_failures;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_cancelled{false};
    std::shared_ptr<BatchGate> m_gate = std::make_shared<BatchGate>();
    mutable QMutex m_mutex;
};

} // namespace orv::network

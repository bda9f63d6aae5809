#include "network/DownloadManager.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutexLocker>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace orv::network {

namespace {

constexpr int kBatchStopWaitMs = 5000;

} // namespace

DownloadManager::DownloadManager(QObject* parent)
    : QObject(parent) {
    qRegisterMetaType<DownloadProgress>();
    qRegisterMetaType<DownloadProgress>("DownloadProgress");
    qRegisterMetaType<DownloadProgress>("network::DownloadProgress");
    qRegisterMetaType<models::Error>();
}

DownloadManager::~DownloadManager() {
    cancel();
    // The batch's callbacks point at us: its transfers must be over before we go, also those
    // that outlasted cancel's wait.
    waitForBatch(-1);
}

void DownloadManager::setMaxConcurrent(std::int32_t n) {
    QMutexLocker lock(&m_mutex);
    m_maxConcurrent = std::max(n, 1);
}

void DownloadManager::setMaxStreams(std::int32_t n) {
    QMutexLocker lock(&m_mutex);
    m_maxStreams = std::max(n, 1);
}

void DownloadManager::setAccessToken(const std::string& token, const std::string& origin) {
    QMutexLocker lock(&m_mutex);
    m_accessToken = token;
    m_accessTokenOrigin = origin;
}

void DownloadManager::setPolicy(const DownloadPolicy& newPolicy) {
    QMutexLocker lock(&m_mutex);
    m_policy = newPolicy;
}

void DownloadManager::addTasks(std::vector<DownloadTask> tasks) {
    QMutexLocker lock(&m_mutex);
    m_batchProgress.totalFiles = 0;
    m_batchProgress.completedFiles = 0;
    m_batchProgress.failedFiles = 0;
    m_batchProgress.totalBytes = 0;
    m_batchProgress.downloadedBytes = 0;
    m_failures.clear();
    for (DownloadTask& task : tasks) {
        m_batchProgress.totalBytes += task.size;
        ++m_batchProgress.totalFiles;
        m_queue.push_back(std::move(task));
    }
}

DownloadProgress DownloadManager::progress() const {
    QMutexLocker lock(&m_mutex);
    return m_batchProgress;
}

std::vector<models::Error> DownloadManager::failures() const {
    QMutexLocker lock(&m_mutex);
    return m_failures;
}

void DownloadManager::start() {
    if (m_running.exchange(true))
        return;
    m_cancelled = false;
    DownloadProgress snapshot;
    std::shared_ptr<DownloadBatch> batch;
    {
        QMutexLocker lock(&m_mutex);
        m_failures.clear();
        snapshot = m_batchProgress;
        // The previous batch's gate was closed at its end, so nothing of it reaches this one.
        m_gate = std::make_shared<BatchGate>();
        m_unfinished = static_cast<std::int32_t>(m_queue.size());
        m_fileCounts.clear();
        DownloadBatch::Settings settings{m_maxConcurrent, m_maxStreams, m_policy, m_accessToken,
                                         m_accessTokenOrigin};
        m_batch = std::make_shared<DownloadBatch>(std::exchange(m_queue, {}), std::move(settings),
                                                  m_gate, reports());
        batch = m_batch;
    }
    spdlog::info("Download manager starting: {} files, {} bytes total", snapshot.totalFiles,
                 snapshot.totalBytes);
    if (snapshot.totalFiles == 0) {
        // Nothing will report: the empty batch ends at once, as a batch does, through the queue.
        QMetaObject::invokeMethod(this, &DownloadManager::finishBatchIfDone, Qt::QueuedConnection);
        return;
    }
    batch->start();
}

// Every report crosses from the engine's thread to ours, and only while the batch's gate is
// open: once cancel() has closed it, nothing more is posted.
DownloadBatch::Reports DownloadManager::reports() {
    DownloadBatch::Reports reports;
    reports.progress = [this](std::vector<DownloadBatch::FileCount> counts) {
        QMetaObject::invokeMethod(
            this, [this, counts = std::move(counts)] { takeProgress(counts); },
            Qt::QueuedConnection);
    };
    reports.finished = [this](int file, const DownloadTask& task, DownloadBatch::FileCount last,
                              models::Error error) {
        QMetaObject::invokeMethod(
            this,
            [this, file, path = task.destPath, url = task.url, last, error = std::move(error)] {
                takeFinished(file, path, url, last.downloaded, last.total, error);
            },
            Qt::QueuedConnection);
    };
    return reports;
}

void DownloadManager::takeProgress(const std::vector<DownloadBatch::FileCount>& counts) {
    DownloadProgress snapshot;
    std::shared_ptr<DownloadBatch> batch;
    {
        QMutexLocker lock(&m_mutex);
        for (const DownloadBatch::FileCount& count : counts)
            countFile(count.file, count.downloaded, count.total);
        snapshot = m_batchProgress;
        batch = m_batch;
    }
    emit progressUpdated(snapshot);
    // Only now, once the receivers are done with it, is the batch's next report worth sending.
    if (batch)
        batch->progressTaken();
}

void DownloadManager::countFile(int file, std::int64_t downloaded, std::int64_t total) {
    std::int64_t& counted = m_fileCounts[file];
    m_batchProgress.downloadedBytes += downloaded - counted;
    counted = downloaded;
    m_batchProgress.currentFileBytes = downloaded;
    m_batchProgress.currentFileTotal = total;
}

void DownloadManager::takeFinished(int file, const std::string& destPath, const std::string& url,
                                   std::int64_t downloaded, std::int64_t total,
                                   models::Error failure) {
    const QString path = QString::fromStdString(destPath);
    const bool success = !failure.isError();
    const QString error = QString::fromStdString(failure.detail);
    DownloadProgress snapshot;
    {
        QMutexLocker lock(&m_mutex);
        // The file's last count goes with its end: it is counted before the file.
        if (downloaded >= 0)
            countFile(file, downloaded, total);
        m_fileCounts.erase(file);
        --m_unfinished;
        if (success) {
            ++m_batchProgress.completedFiles;
        } else {
            ++m_batchProgress.failedFiles;
            failure.detail += " (" + url + ")";
            m_failures.push_back(std::move(failure));
        }
        snapshot = m_batchProgress;
    }
    // Signals go out without the lock held, so a receiver may call back into the manager.
    emit progressUpdated(snapshot);
    if (success)
        emit fileCompleted(path);
    else
        emit fileFailed(path, error);
    finishBatchIfDone();
}

void DownloadManager::finishBatchIfDone() {
    DownloadProgress snapshot;
    {
        QMutexLocker lock(&m_mutex);
        if (m_cancelled || !m_running || m_unfinished > 0)
            return;
        m_running = false;
        m_gate->close();
        snapshot = m_batchProgress;
    }
    spdlog::info("Download manager finished: {}/{} ok, {} failed", snapshot.completedFiles,
                 snapshot.totalFiles, snapshot.failedFiles);
    emit allCompleted(snapshot.failedFiles == 0);
}

void DownloadManager::cancel() {
    m_cancelled = true;
    {
        QMutexLocker lock(&m_mutex);
        m_queue.clear();
        // From here on the batch posts nothing, and its transfers and pauses wind down.
        m_gate->close();
        if (m_batch)
            m_batch->stop();
    }
    // Without the lock: a report of the batch may be waiting for it.
    waitForBatch(kBatchStopWaitMs);
    QMutexLocker lock(&m_mutex);
    m_fileCounts.clear();
    m_unfinished = 0;
    m_running = false;
    // Reports the batch posted before the gate closed are still queued; they must not count
    // toward anything. Only the batch sends queued calls to the manager.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

void DownloadManager::waitForBatch(int timeoutMs) {
    std::shared_ptr<DownloadBatch> batch;
    {
        QMutexLocker lock(&m_mutex);
        batch = m_batch;
    }
    if (!batch)
        return;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (timeoutMs >= 0)
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!batch->waitUntilStopped(deadline))
        spdlog::warn("Download batch still winding down after {} ms", timeoutMs);
}

} // namespace orv::network

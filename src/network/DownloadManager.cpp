#include "network/DownloadManager.h"

#include "network/DownloadWorker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QThread>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

namespace orv::network {

namespace {

constexpr int kThreadStopWaitMs = 5000;

template <typename T>
void eraseAt(std::vector<T>& list, int index) {
    if (index >= 0 && index < static_cast<int>(list.size()))
        list.erase(list.begin() + index);
}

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
    // Threads are our children and must end before we go, also one that outlasted cancel's wait.
    stopWorkers(QDeadlineTimer(QDeadlineTimer::Forever));
}

void DownloadManager::setMaxConcurrent(std::int32_t n) {
    QMutexLocker lock(&m_mutex);
    m_maxConcurrent = std::max(n, 1);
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
    m_errors.clear();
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
    {
        QMutexLocker lock(&m_mutex);
        m_failures.clear();
        snapshot = m_batchProgress;
    }
    spdlog::info("Download manager starting: {} files, {} bytes total", snapshot.totalFiles,
                 snapshot.totalBytes);
    startWorkers();
}

void DownloadManager::startWorkers() {
    QMutexLocker lock(&m_mutex);
    // The previous batch's gate was closed at its end, so none of its workers takes a task of
    // this one.
    m_gate = std::make_shared<BatchGate>();
    const std::size_t count = std::min(m_queue.size(), static_cast<std::size_t>(m_maxConcurrent));
    for (std::size_t i = 0; i < count; ++i) {
        auto* worker = new DownloadWorker([this, batch = m_gate] { return takeTask(*batch); },
                                          m_gate, m_policy);
        QThread* thread = QThread::create([worker] { worker->run(); });
        thread->setParent(this);
        worker->setParent(thread);
        // Every report crosses from the worker's thread to ours.
        connect(worker, &DownloadWorker::progress, this, &DownloadManager::onWorkerProgress,
                Qt::QueuedConnection);
        connect(worker, &DownloadWorker::inheritedBytes, this,
                &DownloadManager::onWorkerInheritedBytes, Qt::QueuedConnection);
        connect(worker, &DownloadWorker::finished, this, &DownloadManager::onWorkerFinished,
                Qt::QueuedConnection);
        // After the worker's last report, which it sent from the same thread.
        connect(
            thread, &QThread::finished, this, [this, worker] { forgetWorker(worker); },
            Qt::QueuedConnection);
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        m_workers.push_back(worker);
        m_fileCounts.emplace_back();
        thread->start();
    }
}

std::optional<DownloadTask> DownloadManager::takeTask(const BatchGate& batch) {
    QMutexLocker lock(&m_mutex);
    if (batch.isClosed() || m_queue.empty())
        return std::nullopt;
    DownloadTask task = std::move(m_queue.front());
    m_queue.pop_front();
    if (!m_accessToken.empty() && task.token.empty()) {
        task.token = m_accessToken;
        task.tokenOrigin = m_accessTokenOrigin;
    }
    ++m_unfinished;
    return task;
}

void DownloadManager::forgetWorker(const DownloadWorker* worker) {
    QMutexLocker lock(&m_mutex);
    const auto found = std::find(m_workers.begin(), m_workers.end(), worker);
    if (found == m_workers.end())
        return;
    const int index = static_cast<int>(found - m_workers.begin());
    eraseAt(m_workers, index);
    eraseAt(m_fileCounts, index);
}

int DownloadManager::indexOfSender() const {
    // Compared by address only: a sender that is not one of ours is never dereferenced.
    const QObject* source = sender();
    const auto found = std::find_if(m_workers.begin(), m_workers.end(),
                                    [source](const DownloadWorker* w) { return w == source; });
    return found == m_workers.end() ? -1 : static_cast<int>(found - m_workers.begin());
}

void DownloadManager::onWorkerProgress(int64_t downloaded, int64_t total) {
    DownloadProgress snapshot;
    {
        QMutexLocker lock(&m_mutex);
        const int index = indexOfSender();
        if (index < 0)
            return;
        countFile(index, downloaded, total);
        snapshot = m_batchProgress;
    }
    emit progressUpdated(snapshot);
    // Only now, once the receivers are done with it, is the worker's next count worth sending.
    // Looked up again: a receiver may have cancelled the batch.
    QMutexLocker lock(&m_mutex);
    if (const int index = indexOfSender(); index >= 0)
        m_workers[index]->progressTaken();
}

void DownloadManager::countFile(int index, std::int64_t downloaded, std::int64_t total) {
    FileCount& file = m_fileCounts[index];
    const std::int64_t obtained = downloaded - file.inherited;
    if (obtained > file.counted) {
        m_batchProgress.downloadedBytes += obtained - file.counted;
        file.counted = obtained;
    }
    m_batchProgress.currentFileBytes = downloaded;
    m_batchProgress.currentFileTotal = total;
}

void DownloadManager::onWorkerInheritedBytes(int64_t bytes) {
    QMutexLocker lock(&m_mutex);
    const int index = indexOfSender();
    if (index >= 0)
        m_fileCounts[index].inherited = bytes;
}

void DownloadManager::onWorkerFinished(QString path, bool success, QString error,
                                       int64_t downloaded, int64_t total,
                                       orv::models::Error failure) {
    DownloadProgress snapshot;
    {
        QMutexLocker lock(&m_mutex);
        const int index = indexOfSender();
        if (index < 0)
            return;
        if (downloaded >= 0)
            countFile(index, downloaded, total);
        // The worker's next file starts its count afresh.
        m_fileCounts[index] = {};
        --m_unfinished;
        if (success) {
            ++m_batchProgress.completedFiles;
        } else {
            ++m_batchProgress.failedFiles;
            m_errors.push_back(error.toStdString());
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
        if (m_cancelled || !m_running || !m_queue.empty() || m_unfinished > 0)
            return;
        m_running = false;
        // Workers still on their way out take nothing queued later.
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
        // From here on no worker of this batch takes a task or posts a signal, and its transfers
        // wind down.
        m_gate->close();
    }
    // Without the lock: a worker may be waiting for it to learn that the batch is over.
    stopWorkers(QDeadlineTimer(kThreadStopWaitMs));
    QMutexLocker lock(&m_mutex);
    m_workers.clear();
    m_fileCounts.clear();
    m_unfinished = 0;
    m_running = false;
    // Signals the batch posted before the gate closed are still queued; they must not count
    // toward anything. Only the workers and their threads send queued calls to the manager.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

void DownloadManager::stopWorkers(QDeadlineTimer deadline) {
    for (QThread* thread : findChildren<QThread*>(Qt::FindDirectChildrenOnly))
        thread->wait(deadline);
}

} // namespace orv::network

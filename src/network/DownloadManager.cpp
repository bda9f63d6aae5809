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
}

DownloadManager::~DownloadManager() {
    cancel();
    // Threads are our children and must end before we go, also one that outlasted cancel's wait.
    stopWorkers(QDeadlineTimer(QDeadlineTimer::Forever));
}

void DownloadManager::setMaxConcurrent(std::int32_t n) {
    QMutexLocker lock(&mutex);
    maxConcurrent = std::max(n, 1);
}

void DownloadManager::setAccessToken(const std::string& token, const std::string& origin) {
    QMutexLocker lock(&mutex);
    accessToken = token;
    accessTokenOrigin = origin;
}

void DownloadManager::setPolicy(const DownloadPolicy& newPolicy) {
    QMutexLocker lock(&mutex);
    policy = newPolicy;
}

void DownloadManager::addTasks(std::vector<DownloadTask> tasks) {
    QMutexLocker lock(&mutex);
    batchProgress.totalFiles = 0;
    batchProgress.completedFiles = 0;
    batchProgress.failedFiles = 0;
    batchProgress.totalBytes = 0;
    batchProgress.downloadedBytes = 0;
    errors.clear();
    for (DownloadTask& task : tasks) {
        batchProgress.totalBytes += task.size;
        ++batchProgress.totalFiles;
        queue.push_back(std::move(task));
    }
}

DownloadProgress DownloadManager::progress() const {
    QMutexLocker lock(&mutex);
    return batchProgress;
}

void DownloadManager::start() {
    if (running.exchange(true))
        return;
    cancelled = false;
    DownloadProgress snapshot;
    {
        QMutexLocker lock(&mutex);
        snapshot = batchProgress;
    }
    spdlog::info("Download manager starting: {} files, {} bytes total", snapshot.totalFiles,
                 snapshot.totalBytes);
    startWorkers();
}

void DownloadManager::startWorkers() {
    QMutexLocker lock(&mutex);
    // The previous batch's gate was closed at its end, so none of its workers takes a task of
    // this one.
    gate = std::make_shared<BatchGate>();
    const std::size_t count = std::min(queue.size(), static_cast<std::size_t>(maxConcurrent));
    for (std::size_t i = 0; i < count; ++i) {
        auto* worker =
            new DownloadWorker([this, batch = gate] { return takeTask(*batch); }, gate, policy);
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
        workers.push_back(worker);
        fileCounts.emplace_back();
        thread->start();
    }
}

std::optional<DownloadTask> DownloadManager::takeTask(const BatchGate& batch) {
    QMutexLocker lock(&mutex);
    if (batch.isClosed() || queue.empty())
        return std::nullopt;
    DownloadTask task = std::move(queue.front());
    queue.pop_front();
    if (!accessToken.empty() && task.token.empty()) {
        task.token = accessToken;
        task.tokenOrigin = accessTokenOrigin;
    }
    ++unfinished;
    return task;
}

void DownloadManager::forgetWorker(const DownloadWorker* worker) {
    QMutexLocker lock(&mutex);
    const auto found = std::find(workers.begin(), workers.end(), worker);
    if (found == workers.end())
        return;
    const int index = static_cast<int>(found - workers.begin());
    eraseAt(workers, index);
    eraseAt(fileCounts, index);
}

int DownloadManager::indexOfSender() const {
    // Compared by address only: a sender that is not one of ours is never dereferenced.
    const QObject* source = sender();
    const auto found = std::find_if(workers.begin(), workers.end(),
                                    [source](const DownloadWorker* w) { return w == source; });
    return found == workers.end() ? -1 : static_cast<int>(found - workers.begin());
}

void DownloadManager::onWorkerProgress(int64_t downloaded, int64_t total) {
    DownloadProgress snapshot;
    {
        QMutexLocker lock(&mutex);
        const int index = indexOfSender();
        if (index < 0)
            return;
        countFile(index, downloaded, total);
        snapshot = batchProgress;
    }
    emit progressUpdated(snapshot);
    // Only now, once the receivers are done with it, is the worker's next count worth sending.
    // Looked up again: a receiver may have cancelled the batch.
    QMutexLocker lock(&mutex);
    if (const int index = indexOfSender(); index >= 0)
        workers[index]->progressTaken();
}

void DownloadManager::countFile(int index, std::int64_t downloaded, std::int64_t total) {
    FileCount& file = fileCounts[index];
    const std::int64_t obtained = downloaded - file.inherited;
    if (obtained > file.counted) {
        batchProgress.downloadedBytes += obtained - file.counted;
        file.counted = obtained;
    }
    batchProgress.currentFileBytes = downloaded;
    batchProgress.currentFileTotal = total;
}

void DownloadManager::onWorkerInheritedBytes(int64_t bytes) {
    QMutexLocker lock(&mutex);
    const int index = indexOfSender();
    if (index >= 0)
        fileCounts[index].inherited = bytes;
}

void DownloadManager::onWorkerFinished(QString path, bool success, QString error,
                                       int64_t downloaded, int64_t total) {
    DownloadProgress snapshot;
    {
        QMutexLocker lock(&mutex);
        const int index = indexOfSender();
        if (index < 0)
            return;
        if (downloaded >= 0)
            countFile(index, downloaded, total);
        // The worker's next file starts its count afresh.
        fileCounts[index] = {};
        --unfinished;
        if (success) {
            ++batchProgress.completedFiles;
        } else {
            ++batchProgress.failedFiles;
            errors.push_back(error.toStdString());
        }
        snapshot = batchProgress;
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
        QMutexLocker lock(&mutex);
        if (cancelled || !running || !queue.empty() || unfinished > 0)
            return;
        running = false;
        // Workers still on their way out take nothing queued later.
        gate->close();
        snapshot = batchProgress;
    }
    spdlog::info("Download manager finished: {}/{} ok, {} failed", snapshot.completedFiles,
                 snapshot.totalFiles, snapshot.failedFiles);
    emit allCompleted(snapshot.failedFiles == 0);
}

void DownloadManager::cancel() {
    cancelled = true;
    {
        QMutexLocker lock(&mutex);
        queue.clear();
        // From here on no worker of this batch takes a task or posts a signal, and its transfers
        // wind down.
        gate->close();
    }
    // Without the lock: a worker may be waiting for it to learn that the batch is over.
    stopWorkers(QDeadlineTimer(kThreadStopWaitMs));
    QMutexLocker lock(&mutex);
    workers.clear();
    fileCounts.clear();
    unfinished = 0;
    running = false;
    // Signals the batch posted before the gate closed are still queued; they must not count
    // toward anything. Only the workers and their threads send queued calls to the manager.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

void DownloadManager::stopWorkers(QDeadlineTimer deadline) {
    for (QThread* thread : findChildren<QThread*>(Qt::FindDirectChildrenOnly))
        thread->wait(deadline);
}

} // namespace orv::network

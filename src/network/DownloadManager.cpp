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
    // Threads are our children and must end before we go: one that outlasted cancel's wait, and
    // one whose worker finished but whose queued quit was never delivered.
    for (QThread* thread : findChildren<QThread*>(Qt::FindDirectChildrenOnly)) {
        thread->quit();
        thread->wait();
    }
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
    startNext();
}

void DownloadManager::startNext() {
    QMutexLocker lock(&mutex);
    while (!queue.empty() && static_cast<std::int32_t>(threads.size()) < maxConcurrent &&
           !cancelled) {
        DownloadTask task = std::move(queue.front());
        queue.pop_front();
        if (!accessToken.empty() && task.token.empty()) {
            task.token = accessToken;
            task.tokenOrigin = accessTokenOrigin;
        }

        auto* thread = new QThread(this);
        // Deleted through deleteLater when its thread finishes.
        auto* worker = new DownloadWorker(std::move(task));
        worker->setBatchGate(gate);
        worker->setPolicy(policy);
        worker->moveToThread(thread);
        connect(thread, &QThread::started, worker, &DownloadWorker::run);
        connect(worker, &DownloadWorker::progress, this, &DownloadManager::onWorkerProgress);
        connect(worker, &DownloadWorker::inheritedBytes, this,
                &DownloadManager::onWorkerInheritedBytes);
        connect(worker, &DownloadWorker::finished, this, &DownloadManager::onWorkerFinished);
        connect(worker, &DownloadWorker::finished, thread, &QThread::quit);
        connect(thread, &QThread::finished, worker, &QObject::deleteLater);
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);

        threads.push_back(thread);
        workers.push_back(worker);
        fileCounts.emplace_back();
        thread->start();
    }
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
        FileCount& file = fileCounts[index];
        const std::int64_t obtained = downloaded - file.inherited;
        if (obtained > file.counted) {
            batchProgress.downloadedBytes += obtained - file.counted;
            file.counted = obtained;
        }
        batchProgress.currentFileBytes = downloaded;
        batchProgress.currentFileTotal = total;
        snapshot = batchProgress;
    }
    emit progressUpdated(snapshot);
}

void DownloadManager::onWorkerInheritedBytes(int64_t bytes) {
    QMutexLocker lock(&mutex);
    const int index = indexOfSender();
    if (index >= 0)
        fileCounts[index].inherited = bytes;
}

void DownloadManager::onWorkerFinished(bool success, QString error) {
    DownloadProgress snapshot;
    QString path;
    {
        QMutexLocker lock(&mutex);
        const int index = indexOfSender();
        if (index < 0)
            return;
        path = QString::fromStdString(workers[index]->downloadTask().destPath);
        if (success) {
            ++batchProgress.completedFiles;
        } else {
            ++batchProgress.failedFiles;
            errors.push_back(error.toStdString());
        }
        eraseAt(workers, index);
        eraseAt(threads, index);
        eraseAt(fileCounts, index);
        snapshot = batchProgress;
    }
    // Signals go out without the lock held, so a receiver may call back into the manager.
    emit progressUpdated(snapshot);
    if (success)
        emit fileCompleted(path);
    else
        emit fileFailed(path, error);
    startNext();
    finishBatchIfDone();
}

void DownloadManager::finishBatchIfDone() {
    DownloadProgress snapshot;
    {
        QMutexLocker lock(&mutex);
        if (cancelled || !running || !queue.empty() || !threads.empty())
            return;
        running = false;
        snapshot = batchProgress;
    }
    spdlog::info("Download manager finished: {}/{} ok, {} failed", snapshot.completedFiles,
                 snapshot.totalFiles, snapshot.failedFiles);
    emit allCompleted(snapshot.failedFiles == 0);
}

void DownloadManager::cancel() {
    cancelled = true;
    QMutexLocker lock(&mutex);
    queue.clear();
    // From here on no worker of this batch can post a signal, and its transfers wind down.
    gate->close();
    gate = std::make_shared<BatchGate>();
    for (QThread* thread : threads)
        thread->quit();
    for (QThread* thread : threads)
        thread->wait(QDeadlineTimer(kThreadStopWaitMs));
    threads.clear();
    workers.clear();
    fileCounts.clear();
    running = false;
    // Signals the batch posted before the gate closed are still queued; they must not count
    // toward anything. Only workers send queued calls to the manager.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

} // namespace orv::network

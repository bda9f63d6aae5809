#pragma once

#include "network/BatchGate.h"
#include "network/DownloadTask.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

namespace orv::network {

// Downloads one file on the thread it was moved to and checks its SHA-256 when one is given.
// Reports only through its signals; touches nothing of the manager.
class DownloadWorker : public QObject {
    Q_OBJECT

public:
    explicit DownloadWorker(DownloadTask task, QObject* parent = nullptr);

    // Ties the worker to a batch: closing the gate aborts the transfer and silences the worker.
    // Call before run().
    void setBatchGate(std::shared_ptr<BatchGate> gate);

    const DownloadTask& downloadTask() const { return task; }

public slots:
    // Performs the download; emits finished exactly once unless the batch gate was closed.
    void run();

signals:
    void progress(int64_t downloaded, int64_t total);
    void finished(bool success, QString errorMsg);

private:
    void report(bool success, const QString& errorMsg);

    DownloadTask task;
    std::shared_ptr<BatchGate> m_gate;
};

} // namespace orv::network

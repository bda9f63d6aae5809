#pragma once

#include "network/BatchGate.h"
#include "network/DownloadPolicy.h"
#include "network/DownloadTask.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>

namespace orv::network {

// Downloads one file on the thread it was moved to and checks its SHA-256 when one is given.
// The bytes go to `destPath` + ".part", which takes the file's name only once checked; a part
// left by an interrupted download is continued. Failed transfers are retried as the policy
// says. Reports only through its signals; touches nothing of the manager.
class DownloadWorker : public QObject {
    Q_OBJECT

public:
    explicit DownloadWorker(DownloadTask task, QObject* parent = nullptr);

    // Ties the worker to a batch: closing the gate aborts the transfer or the pause before a
    // retry, and silences the worker. Call before run().
    void setBatchGate(std::shared_ptr<BatchGate> gate);
    // Call before run().
    void setPolicy(const DownloadPolicy& policy);

    const DownloadTask& downloadTask() const { return task; }

public slots:
    // Performs the download; emits finished exactly once unless the batch gate was closed.
    void run();

signals:
    // `downloaded` counts the file's bytes so far, those kept from an earlier transfer included.
    void progress(int64_t downloaded, int64_t total);
    void finished(bool success, QString errorMsg);
    // How many of the file's bytes on disk were received before this worker began (a part left
    // by an interrupted download): told before the first transfer when there are any, and again
    // with 0 once they are dropped for a download from the first byte.
    void inheritedBytes(int64_t bytes);

private:
    struct Attempt;

    Attempt attempt(const std::filesystem::path& part);
    Attempt verify(const std::filesystem::path& part, const std::string& digest) const;
    Attempt moveIntoPlace(const std::filesystem::path& part) const;
    void announceInheritedBytes(const std::filesystem::path& part);
    void forgetInheritedBytes();
    void giveUp(const std::filesystem::path& part, const QString& errorMsg);
    void reportProgress(std::int64_t downloaded, std::int64_t total);
    void report(bool success, const QString& errorMsg);
    std::stop_token stopToken() const;

    DownloadTask task;
    std::shared_ptr<BatchGate> m_gate;
    DownloadPolicy m_policy;
    std::int64_t m_lastReported = -1;
    std::int64_t m_inherited = 0;
};

} // namespace orv::network

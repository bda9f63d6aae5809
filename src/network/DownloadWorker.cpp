#include "network/DownloadWorker.h"

#include "core/ManifestManager.h"
#include "network/HttpClient.h"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace orv::network {

namespace fs = std::filesystem;

DownloadWorker::DownloadWorker(DownloadTask task, QObject* parent)
    : QObject(parent)
    , task(std::move(task)) {}

void DownloadWorker::setBatchGate(std::shared_ptr<BatchGate> gate) {
    m_gate = std::move(gate);
}

void DownloadWorker::run() {
    HttpClient http;
    if (!task.token.empty())
        http.token = task.token;
    if (m_gate)
        http.stopToken = m_gate->stopToken();

    const HttpResponse response = http.downloadFile(
        task.url, task.destPath, [this](std::int64_t downloaded, std::int64_t total) {
            const auto emitProgress = [&] {
                emit progress(downloaded, total);
            };
            if (m_gate)
                m_gate->passIfOpen(emitProgress);
            else
                emitProgress();
        });

    if (!response.error.empty() || response.status_code < 200 || response.status_code > 299) {
        report(false, QStringLiteral("HTTP error %1: %2")
                          .arg(QString::number(response.status_code),
                               QString::fromStdString(response.error)));
        return;
    }
    if (task.sha256.empty()) {
        report(true, {});
        return;
    }
    const std::string actual = core::ManifestManager::sha256File(task.destPath);
    if (actual == task.sha256) {
        report(true, {});
        return;
    }
    spdlog::error("SHA-256 mismatch for {}: expected={}, actual={}", task.destPath, task.sha256,
                  actual);
    std::error_code ignored;
    fs::remove(fs::path(std::u8string(task.destPath.begin(), task.destPath.end())), ignored);
    report(false, QStringLiteral("SHA-256 mismatch"));
}

void DownloadWorker::report(bool success, const QString& errorMsg) {
    const auto emitFinished = [&] {
        emit finished(success, errorMsg);
    };
    if (m_gate)
        m_gate->passIfOpen(emitFinished);
    else
        emitFinished();
}

} // namespace orv::network

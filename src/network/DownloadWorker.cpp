#include "network/DownloadWorker.h"

#include "core/Sha256.h"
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

    // The file's digest is taken from the bytes as they are written, which spares reading the
    // whole file back; a digest library failure leaves it empty, so it cannot match.
    const bool checked = !task.sha256.empty();
    core::Sha256 digest;
    // libcurl reports progress on every turn of its loop, mostly with unchanged counts; only new
    // bytes are worth a queued signal and a wake-up of the receiving thread. The total rides
    // along with them.
    std::int64_t lastDownloaded = 0;
    const auto progressReport = [&, this](std::int64_t downloaded, std::int64_t total) {
        if (downloaded == lastDownloaded)
            return;
        lastDownloaded = downloaded;
        const auto emitProgress = [&] {
            emit progress(downloaded, total);
        };
        if (m_gate)
            m_gate->passIfOpen(emitProgress);
        else
            emitProgress();
    };
    const auto digestBlock = [&digest](const char* data, std::size_t size) {
        digest.update(data, size);
    };
    const HttpResponse response =
        http.downloadFile(task.url, task.destPath, progressReport,
                          checked ? WrittenCallback(digestBlock) : WrittenCallback());

    if (!response.succeeded()) {
        report(false, QStringLiteral("HTTP error %1: %2")
                          .arg(QString::number(response.status_code),
                               QString::fromStdString(response.error)));
        return;
    }
    if (!checked) {
        report(true, {});
        return;
    }
    const std::string actual = digest.finish();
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

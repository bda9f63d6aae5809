#include "app/PlayFlow.h"

#include "app/ServerListFlow.h"
#include "app/ServiceThread.h"
#include "core/LaunchService.h"
#include "models/QtText.h"
#include "ui/DownloadScreen.h"
#include "ui/ErrorText.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

namespace orv::app {

namespace {

// Downloads report every few KiB; the screen shows the latest state at most this often.
constexpr qint64 kProgressIntervalMs = 50;

} // namespace

PlayFlow::PlayFlow(core::PlayJob::Services services, ServiceThread& thread,
                   const ServerListFlow& list, ui::DownloadScreen& screen, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_thread(thread)
    , m_list(list)
    , m_screen(screen) {
    m_progressTimer = new QTimer(this);
    m_progressTimer->setSingleShot(true);
    connect(m_progressTimer, &QTimer::timeout, this, &PlayFlow::showLatestProgress);
    connect(&m_screen, &ui::DownloadScreen::cancelRequested, this, &PlayFlow::cancel);
    connect(&m_screen, &ui::DownloadScreen::backRequested, this, &PlayFlow::back);
    connect(&m_screen, &ui::DownloadScreen::retryRequested, this, &PlayFlow::retry);
}

void PlayFlow::play(const QString& serverId) {
    const std::string id = serverId.toStdString();
    // A later repair names the server even when it is not in the list.
    m_lastPlay = {};
    m_lastPlay.server.id = id;
    const models::ServerInfo* server = m_list.find(id);
    if (server == nullptr) {
        spdlog::error("Server {} not found", id);
        return;
    }
    begin({*server, false});
}

void PlayFlow::repair() {
    if (m_lastPlay.server.id.empty())
        return;
    core::PlayRequest request;
    request.repair = true;
    request.server.id = m_lastPlay.server.id;
    begin(withLatestRecord(std::move(request)));
}

void PlayFlow::retry() {
    m_screen.reset();
    startJob(withLatestRecord(m_lastPlay));
}

// The local manifest keeps no address, and a record may be old: the latest server list knows
// best where the pack is now.
core::PlayRequest PlayFlow::withLatestRecord(core::PlayRequest request) const {
    if (const models::ServerInfo* server = m_list.find(request.server.id))
        request.server = *server;
    return request;
}

void PlayFlow::begin(core::PlayRequest request) {
    m_screen.reset();
    m_screen.showBusy(tr("Проверка доступа..."));
    emit started();
    startJob(std::move(request));
}

void PlayFlow::startJob(core::PlayRequest request) {
    drop();
    m_lastPlay = request;
    auto* job = new core::PlayJob(m_services, std::move(request));
    connect(job, &core::PlayJob::stepStarted, this, &PlayFlow::onStep);
    connect(job, &core::PlayJob::progress, this, &PlayFlow::onProgress);
    connect(job, &core::PlayJob::finished, this, &PlayFlow::onFinished);
    if (!m_thread.adopt(job)) {
        delete job;
        return;
    }
    m_job = job;
    m_thread.post([job] { job->start(); });
}

// The job lives on the service thread; only this thread lets go of it, through deleteLater,
// which runs there after every call already queued to it.
void PlayFlow::drop() {
    m_progressPending = false;
    if (core::PlayJob* job = abandon())
        job->deleteLater();
}

core::PlayJob* PlayFlow::abandon() {
    m_progressTimer->stop();
    core::PlayJob* job = std::exchange(m_job, nullptr);
    if (job != nullptr) {
        job->disconnect(this);
        job->cancel();
    }
    return job;
}

void PlayFlow::onStep(models::PlayStep step) {
    // The last counts of a step are its true ones: the face keeps them.
    flushProgress();
    m_step = step;
    switch (step) {
    case models::PlayStep::Access:
        m_screen.showBusy(tr("Проверка доступа..."));
        break;
    case models::PlayStep::Install:
        m_screen.showBusy(tr("Проверка обновлений..."));
        break;
    case models::PlayStep::Java:
        m_javaDownloadShown = false;
        m_screen.showBusy(tr("Запуск игры..."));
        m_screen.setStatus(tr("Проверка Java..."));
        break;
    case models::PlayStep::Launch:
        m_screen.showBusy(tr("Запуск Minecraft..."));
        emit launching(m_lastPlay.server);
        break;
    }
}

void PlayFlow::onProgress(const models::DownloadProgress& progress) {
    if (m_step == models::PlayStep::Java) {
        showJavaProgress(progress);
        return;
    }
    // A large pack reports thousands of times a second, and each report repaints the bars: the
    // latest one is shown at once when the screen is idle, else once the interval is over.
    m_latestProgress = progress;
    m_progressPending = true;
    if (m_progressTimer->isActive())
        return;
    const qint64 sinceShown =
        m_progressShown.isValid() ? m_progressShown.elapsed() : kProgressIntervalMs;
    m_progressTimer->start(static_cast<int>(std::max<qint64>(0, kProgressIntervalMs - sinceShown)));
}

void PlayFlow::showLatestProgress() {
    if (m_job == nullptr || m_step != models::PlayStep::Install || !m_progressPending)
        return;
    m_progressPending = false;
    m_progressShown.start();
    m_screen.updateProgress(m_latestProgress);
    m_screen.setStatus(tr("Загрузка файлов..."));
}

void PlayFlow::flushProgress() {
    m_progressTimer->stop();
    showLatestProgress();
}

void PlayFlow::showJavaProgress(const models::DownloadProgress& progress) {
    // The first report starts the screen's counts and speed afresh: the pack's are over.
    if (!m_javaDownloadShown) {
        m_javaDownloadShown = true;
        m_screen.reset();
        m_screen.setStatus(tr("Загрузка Java..."));
    }
    m_screen.updateProgress(progress);
}

void PlayFlow::onFinished(const core::PlayResult& result) {
    flushProgress();
    if (m_job != nullptr) {
        m_job->deleteLater();
        m_job = nullptr;
    }
    if (result.succeeded() || result.error.code == models::ErrorCode::Cancelled)
        return;
    if (result.refused) {
        showAccessRefused(result.error.serverMessage);
        return;
    }
    showFailure(result);
}

void PlayFlow::showFailure(const core::PlayResult& result) {
    spdlog::warn("Play failed in the {} step: {}", models::playStepName(result.step),
                 result.error.describe());
    m_screen.showFailure(ui::ErrorText::playFailureTitle(result.step),
                         ui::ErrorText::playFailure(result.step, result.error, result.javaVersion),
                         result.error.retryable());
    if (result.step != models::PlayStep::Launch)
        return;
    models::GameExit exit;
    exit.kind = models::GameExit::Kind::StartFailed;
    exit.startError = result.error;
    exit.serverId = m_lastPlay.server.id;
    emit launchFailed(exit);
}

void PlayFlow::showAccessRefused(const std::string& reason) {
    // The list comes first, so the refusal is read over the list and not over an empty
    // download screen.
    emit leftToList(tr("Доступ запрещён"));
    QMessageBox::warning(m_screen.window(), tr("Доступ запрещён"), models::qtText(reason));
}

void PlayFlow::cancel() {
    drop();
    m_thread.post([this] { m_services.launcher.kill(); });
    emit leftToList(tr("Загрузка отменена"));
}

void PlayFlow::back() {
    drop();
    emit leftToList(QString());
}

bool PlayFlow::mayClose() {
    if (m_job == nullptr)
        return true;
    QMessageBox box(QMessageBox::Question, tr("Загрузка не завершена"),
                    tr("Закрыть лаунчер? Загрузка прервётся и продолжится со следующего нажатия "
                       "«Играть»."),
                    QMessageBox::NoButton, m_screen.window());
    box.setObjectName(QStringLiteral("closeDuringPlayQuestion"));
    QPushButton* close = box.addButton(tr("Закрыть"), QMessageBox::DestructiveRole);
    box.setDefaultButton(box.addButton(tr("Продолжить загрузку"), QMessageBox::RejectRole));
    box.exec();
    return box.clickedButton() == close;
}

} // namespace orv::app

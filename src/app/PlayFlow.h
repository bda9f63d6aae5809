#pragma once

#include "core/PlayJob.h"
#include "models/DownloadProgress.h"
#include "models/GameExit.h"
#include "models/PlayStep.h"
#include "models/ServerInfo.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <string>

class QTimer;

namespace orv::ui {
class DownloadScreen;
}

namespace orv::app {

class ServerListFlow;
class ServiceThread;

// Play: one job from the press to a started game (access, pack, Java, launch), shown on the
// download screen, with cancel, retry and the repair of the last server played. The job lives on
// the service thread; this flow owns it and forgets it once it has finished or been dropped.
class PlayFlow : public QObject {
    Q_OBJECT

public:
    PlayFlow(core::PlayJob::Services services, ServiceThread& thread, const ServerListFlow& list,
             ui::DownloadScreen& screen, QObject* parent = nullptr);

    void play(const QString& serverId);
    // Checks every file of the last server played (its access first) and starts it.
    void repair();
    // Forgets the Play in progress: it is cancelled, and nothing it still reports is shown.
    void drop();
    // The launcher ends: the Play in progress is cancelled and handed over, for its owner to
    // delete on the service thread once every call queued to it has run.
    core::PlayJob* abandon();
    bool isBusy() const { return m_job != nullptr; }
    // The server of the last Play press; its record as the list knew it then.
    const models::ServerInfo& lastServer() const { return m_lastPlay.server; }

    // The window is about to close: true when it may. While a Play runs the player is asked
    // first; the download resumes at the next Play.
    bool mayClose();

signals:
    // The download screen is to be shown.
    void started();
    // The player leaves the download screen for the server list, which says `status` once it
    // has been fetched (nothing when empty).
    void leftToList(const QString& status);
    // The game is about to start on `server`.
    void launching(const orv::models::ServerInfo& server);
    // The game could not be started at all.
    void launchFailed(const orv::models::GameExit& exit);

private:
    // Shows the download screen and starts the job.
    void begin(core::PlayRequest request);
    void startJob(core::PlayRequest request);
    core::PlayRequest withLatestRecord(core::PlayRequest request) const;
    void onStep(models::PlayStep step);
    void onProgress(const models::DownloadProgress& progress);
    void onFinished(const core::PlayResult& result);
    void showLatestProgress();
    void flushProgress();
    void showJavaProgress(const models::DownloadProgress& progress);
    void showAccessRefused(const std::string& reason);
    void showFailure(const core::PlayResult& result);
    void cancel();
    void back();
    void retry();

    core::PlayJob::Services m_services;
    ServiceThread& m_thread;
    const ServerListFlow& m_list;
    ui::DownloadScreen& m_screen;
    // The Play in progress (it lives on the service thread), and what it was asked, for a retry.
    core::PlayJob* m_job = nullptr;
    core::PlayRequest m_lastPlay;
    models::PlayStep m_step = models::PlayStep::Access;
    QTimer* m_progressTimer = nullptr;
    QElapsedTimer m_progressShown;
    models::DownloadProgress m_latestProgress;
    bool m_progressPending = false;
    bool m_javaDownloadShown = false;
};

} // namespace orv::app

#pragma once

#include "core/LaunchParams.h"
#include "models/DownloadProgress.h"
#include "models/Error.h"
#include "models/PackManifest.h"
#include "models/PlayStep.h"
#include "models/ServerInfo.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <cstdint>
#include <stop_token>
#include <string>

namespace orv::core {

class AuthClient;
class JavaManager;
class LaunchService;
class PackInstaller;

// What a Play is asked to do.
struct PlayRequest {
    models::ServerInfo server;
    // A repair checks every file of the pack, not only those the manifest changed. It ends in a
    // launch like any Play, so the access check comes first all the same: a player whose access
    // was taken away must not get in through a repair.
    bool repair = false;
};

// How a Play ended: the game started (no error), or the step it failed in and why.
struct PlayResult {
    models::PlayStep step = models::PlayStep::Access;
    models::Error error;
    std::int32_t javaVersion = 0; // the pack's, once known
    // The API answered the access check with a no (its reason is error.serverMessage): the
    // player may not join, and nothing failed. A check that could not be made is no refusal.
    bool refused = false;

    bool succeeded() const { return !error.isError(); }
};

// One Play: the access check, the pack install, the Java runtime and the launch, in that order,
// ending in exactly one `finished`. The job lives on the thread of the services it drives, where
// every blocking step may block; the controller starts it there, binds its progress to the
// download screen and its result to a screen, and may cancel it from any thread.
class PlayJob : public QObject {
    Q_OBJECT

public:
    struct Services {
        AuthClient& auth;
        PackInstaller& installer;
        JavaManager& java;
        LaunchService& launcher;
    };

    PlayJob(Services services, PlayRequest request, QObject* parent = nullptr);

    // Runs the steps; on the services' thread. Once only.
    void start();
    // Any thread. The exchange, download or unpack in progress stops at once; the job then
    // finishes with a Cancelled error, and nothing of it is applied or launched afterwards.
    void cancel();

    const PlayRequest& request() const { return m_request; }

signals:
    void stepStarted(orv::models::PlayStep step);
    // The pack's files while the install downloads, then the Java runtime's archive.
    void progress(orv::models::DownloadProgress progress);
    void finished(orv::core::PlayResult result);

private:
    void checkAccess();
    void installPack();
    void onInstallCompleted(const QString& serverId);
    void onInstallFailed(const QString& serverId, const models::Error& error);
    void onJavaDownloadProgress(std::int64_t downloaded, std::int64_t total);
    void provideJava(const models::PackManifest& manifest);
    void launch(const models::PackManifest& manifest, const std::filesystem::path& java);
    LaunchParams launchParams(const models::PackManifest& manifest,
                              const std::filesystem::path& java);

    void enter(models::PlayStep step);
    void finish(models::Error error, bool refused = false);
    // True (and the job finished as cancelled) once a cancel was asked for.
    bool cancelled();

    Services m_services;
    PlayRequest m_request;
    models::PlayStep m_step = models::PlayStep::Access;
    std::int32_t m_javaVersion = 0;
    std::stop_source m_stop;
    bool m_started = false;
    bool m_finished = false;
};

} // namespace orv::core

Q_DECLARE_METATYPE(orv::core::PlayResult)

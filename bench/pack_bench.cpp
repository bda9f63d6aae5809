// Times the pack installation steps on a real pack, for bench/run-pack:
//   pack_bench diff|diff-full MANIFEST_FILE INSTALL_DIR LOG_FILE
//       ManifestManager::diff of the manifest against an installed pack (the up-to-date check):
//       with the digests recorded by the last check or install, or reading every file as a
//       repair does (which records them afresh).
//   pack_bench install MANIFEST_URL SERVER_ID LOG_FILE
//       PackInstaller::install into the data folder named by XDG_DATA_HOME, as Play runs it:
//       manifest fetch, diff, downloads with SHA-256 checks, apply, local manifest, orphan scan.
//   pack_bench play MANIFEST_URL SERVER_ID LOG_FILE
//       The same install as Play runs it in a launcher that has signed in: one exchange with the
//       manifest's server (as the sign-in and the server list are) before the clock starts, so
//       the install finds that server's connection open.
//   pack_bench resume MANIFEST_URL SERVER_ID LOG_FILE
//       The same install cancelled once 60 % of the pack's bytes arrived, then run again; the
//       second one's bytes received, beside the pack's size, show what a cancelled Play keeps.
// Prints one line: the outcome, the number of files needing an update (diff) and the seconds.
#include "core/ManifestManager.h"
#include "core/PackInstaller.h"
#include "network/HttpClient.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

using orv::core::ManifestManager;
using orv::core::PackInstaller;
using orv::models::PackManifest;

namespace {

// Logs go to a file at debug level, as the launcher's file sink would take them.
void logTo(const char* file) {
    auto logger = spdlog::basic_logger_mt("orv", file, true);
    logger->set_level(spdlog::level::debug);
    spdlog::set_default_logger(logger);
}

int runDiff(const char* manifestFile, const char* installDir, ManifestManager::HashCheck check) {
    std::ifstream stream(manifestFile, std::ios::binary);
    const PackManifest manifest = nlohmann::json::parse(stream).get<PackManifest>();
    ManifestManager manager;
    QElapsedTimer clock;
    clock.start();
    const auto statuses = manager.diff(manifest, installDir, check);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const auto outdated = std::count_if(statuses.begin(), statuses.end(),
                                        [](const auto& status) { return status.needsUpdate; });
    std::printf("diff files %zu outdated %td seconds %.3f\n", statuses.size(), outdated, seconds);
    return outdated == 0 ? 0 : 1;
}

orv::models::ServerInfo benchServer(const char* manifestUrl, const char* serverId) {
    orv::models::ServerInfo server;
    server.id = serverId;
    server.name = serverId;
    server.pack_manifest_url = manifestUrl;
    return server;
}

// Runs the event loop until the install in progress answers; empty on success, else the error.
QString awaitAnswer(PackInstaller& installer) {
    QString failure;
    const auto completed = QObject::connect(&installer, &PackInstaller::installCompleted,
                                            [] { QCoreApplication::exit(); });
    const auto failed = QObject::connect(&installer, &PackInstaller::installFailed,
                                         [&](QString, orv::models::Error error) {
                                             failure = QString::fromStdString(error.describe());
                                             QCoreApplication::exit();
                                         });
    if (installer.isRunning())
        QCoreApplication::exec();
    QObject::disconnect(completed);
    QObject::disconnect(failed);
    return failure;
}

int runInstall(const char* manifestUrl, const char* serverId, bool warm) {
    orv::platform::Paths::init();
    if (warm) {
        orv::network::HttpClient api;
        const orv::network::HttpResponse answer = api.get(manifestUrl);
        if (!answer.succeeded()) {
            std::printf("install failed: the warm-up exchange failed: %s\n", answer.error.c_str());
            return 1;
        }
    }
    PackInstaller installer;
    long long progressUpdates = 0;
    // A receiver like the download screen: it looks at every record.
    QObject::connect(&installer, &PackInstaller::progressUpdated,
                     [&](const orv::network::DownloadProgress&) { ++progressUpdates; });
    QElapsedTimer clock;
    clock.start();
    installer.install(benchServer(manifestUrl, serverId), "bench-token");
    const QString failure = awaitAnswer(installer);
    const double seconds = clock.nsecsElapsed() / 1e9;
    std::printf("install %s progress-updates %lld seconds %.3f\n",
                failure.isEmpty() ? "completed" : qPrintable("failed: " + failure), progressUpdates,
                seconds);
    return failure.isEmpty() ? 0 : 1;
}

int runResume(const char* manifestUrl, const char* serverId) {
    constexpr double kCancelShare = 0.6;
    orv::platform::Paths::init();
    const auto server = benchServer(manifestUrl, serverId);
    orv::network::DownloadProgress last;
    bool cancelled = false;

    PackInstaller first;
    QObject::connect(&first, &PackInstaller::progressUpdated,
                     [&](const orv::network::DownloadProgress& progress) {
                         last = progress;
                         if (cancelled ||
                             progress.downloadedBytes < kCancelShare * progress.totalBytes)
                             return;
                         cancelled = true;
                         first.cancel();
                         QCoreApplication::exit();
                     });
    first.install(server, "bench-token");
    const QString firstFailure = awaitAnswer(first);
    if (!cancelled) {
        std::printf("resume failed: the first install ended before 60 %%: %s\n",
                    qPrintable(firstFailure));
        return 1;
    }
    const orv::network::DownloadProgress cancelledAt = last;

    PackInstaller second;
    last = {};
    QObject::connect(&second, &PackInstaller::progressUpdated,
                     [&](const orv::network::DownloadProgress& progress) { last = progress; });
    QElapsedTimer clock;
    clock.start();
    second.install(server, "bench-token");
    const QString failure = awaitAnswer(second);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double share = 100.0 * last.downloadedBytes / cancelledAt.totalBytes;
    std::printf("resume %s cancelled-at %lld files %d second %lld files %d pack %lld share %.1f "
                "seconds %.3f\n",
                failure.isEmpty() ? "completed" : qPrintable("failed: " + failure),
                static_cast<long long>(cancelledAt.downloadedBytes), cancelledAt.completedFiles,
                static_cast<long long>(last.downloadedBytes), last.completedFiles,
                static_cast<long long>(cancelledAt.totalBytes), share, seconds);
    return failure.isEmpty() ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const std::string mode = argc == 5 ? argv[1] : "";
    if (mode != "diff" && mode != "diff-full" && mode != "install" && mode != "play" &&
        mode != "resume") {
        std::fprintf(stderr,
                     "usage: %s diff|diff-full MANIFEST_FILE INSTALL_DIR LOG_FILE\n"
                     "       %s install|play|resume MANIFEST_URL SERVER_ID LOG_FILE\n",
                     argv[0], argv[0]);
        return 2;
    }
    logTo(argv[4]);
    int result = 0;
    if (mode == "diff")
        result = runDiff(argv[2], argv[3], ManifestManager::HashCheck::Cached);
    else if (mode == "diff-full")
        result = runDiff(argv[2], argv[3], ManifestManager::HashCheck::Full);
    else if (mode == "install" || mode == "play")
        result = runInstall(argv[2], argv[3], mode == "play");
    else
        result = runResume(argv[2], argv[3]);
    spdlog::shutdown();
    return result;
}

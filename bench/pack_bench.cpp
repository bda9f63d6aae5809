// Times the pack installation steps on a real pack, for bench/run-pack:
//   pack_bench diff MANIFEST_FILE INSTALL_DIR LOG_FILE
//       ManifestManager::diff of the manifest against an installed pack (the up-to-date check).
//   pack_bench install MANIFEST_URL SERVER_ID LOG_FILE
//       PackInstaller::install into the data folder named by XDG_DATA_HOME, as Play runs it:
//       manifest fetch, diff, downloads with SHA-256 checks, apply, local manifest, orphan scan.
// Prints one line: the outcome, the number of files needing an update (diff) and the seconds.
#include "core/ManifestManager.h"
#include "core/PackInstaller.h"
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

int runDiff(const char* manifestFile, const char* installDir) {
    std::ifstream stream(manifestFile, std::ios::binary);
    const PackManifest manifest = nlohmann::json::parse(stream).get<PackManifest>();
    ManifestManager manager;
    QElapsedTimer clock;
    clock.start();
    const auto statuses = manager.diff(manifest, installDir);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const auto outdated = std::count_if(statuses.begin(), statuses.end(),
                                        [](const auto& status) { return status.needsUpdate; });
    std::printf("diff files %zu outdated %td seconds %.3f\n", statuses.size(), outdated, seconds);
    return outdated == 0 ? 0 : 1;
}

int runInstall(const char* manifestUrl, const char* serverId) {
    orv::platform::Paths::init();
    orv::models::ServerInfo server;
    server.id = serverId;
    server.name = serverId;
    server.pack_manifest_url = manifestUrl;

    PackInstaller installer;
    long long progressUpdates = 0;
    // A receiver like the download screen: it looks at every record.
    QObject::connect(&installer, &PackInstaller::progressUpdated,
                     [&](const orv::network::DownloadProgress&) { ++progressUpdates; });
    bool completed = false;
    QString failure;
    QObject::connect(&installer, &PackInstaller::installCompleted, [&] {
        completed = true;
        QCoreApplication::exit();
    });
    QObject::connect(&installer, &PackInstaller::installFailed, [&](QString, QString error) {
        failure = error;
        QCoreApplication::exit();
    });

    QElapsedTimer clock;
    clock.start();
    installer.install(server, "bench-token");
    if (installer.isRunning())
        QCoreApplication::exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    std::printf("install %s progress-updates %lld seconds %.3f\n",
                completed ? "completed" : qPrintable("failed: " + failure), progressUpdates,
                seconds);
    return completed ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 5 || (std::strcmp(argv[1], "diff") != 0 && std::strcmp(argv[1], "install") != 0)) {
        std::fprintf(stderr,
                     "usage: %s diff MANIFEST_FILE INSTALL_DIR LOG_FILE\n"
                     "       %s install MANIFEST_URL SERVER_ID LOG_FILE\n",
                     argv[0], argv[0]);
        return 2;
    }
    logTo(argv[4]);
    const int result = std::strcmp(argv[1], "diff") == 0 ? runDiff(argv[2], argv[3])
                                                         : runInstall(argv[2], argv[3]);
    spdlog::shutdown();
    return result;
}

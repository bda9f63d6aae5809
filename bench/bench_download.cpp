// Downloads a batch through DownloadManager the way the pack installer does and prints the time
// taken. The task list has one line per file: URL, SHA-256 (or "-"), size and destination,
// separated by tabs.
#include "network/DownloadManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using orv::network::DownloadManager;
using orv::network::DownloadProgress;
using orv::network::DownloadTask;

namespace {

std::vector<DownloadTask> readTasks(const char* listFile) {
    std::vector<DownloadTask> tasks;
    std::ifstream list(listFile);
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        DownloadTask task;
        std::string size;
        if (!std::getline(fields, task.url, '\t') || !std::getline(fields, task.sha256, '\t') ||
            !std::getline(fields, size, '\t') || !std::getline(fields, task.destPath))
            continue;
        if (task.sha256 == "-")
            task.sha256.clear();
        task.size = std::stoll(size);
        tasks.push_back(std::move(task));
    }
    return tasks;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s TASK_LIST MAX_CONCURRENT LOG_FILE\n", argv[0]);
        return 2;
    }
    // Logs go to a file at debug level, as the launcher's file sink would take them.
    auto logger = spdlog::basic_logger_mt("orv", argv[3], true);
    logger->set_level(spdlog::level::debug);
    spdlog::set_default_logger(logger);

    std::vector<DownloadTask> tasks = readTasks(argv[1]);
    DownloadManager manager;
    manager.setMaxConcurrent(std::atoi(argv[2]));
    std::int64_t updates = 0;
    DownloadProgress last;
    // A receiver like the download screen: it looks at every record.
    QObject::connect(&manager, &DownloadManager::progressUpdated,
                     [&](const DownloadProgress& progress) {
                         ++updates;
                         last = progress;
                     });
    bool allSucceeded = false;
    QObject::connect(&manager, &DownloadManager::allCompleted, [&](bool ok) {
        allSucceeded = ok;
        QCoreApplication::quit();
    });

    QElapsedTimer clock;
    clock.start();
    manager.addTasks(std::move(tasks));
    manager.start();
    QCoreApplication::exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    std::printf("files %d ok %d failed %d bytes %lld progress-updates %lld seconds %.3f\n",
                last.totalFiles, last.completedFiles, last.failedFiles,
                static_cast<long long>(last.downloadedBytes), static_cast<long long>(updates),
                seconds);
    spdlog::shutdown();
    return allSucceeded ? 0 : 1;
}

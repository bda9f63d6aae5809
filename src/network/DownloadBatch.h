#pragma once

#include "models/Error.h"
#include "network/BatchGate.h"
#include "network/DownloadPolicy.h"
#include "network/DownloadTask.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orv::network {

class ResumableDownload;

// The transfers of one batch, run on the transfer engine's thread: files start first in, first
// out, as many at once as their server takes, and each one's progress and end go to the owner
// through `Reports`. Over HTTP/1.1 a server gets at most maxConcurrent transfers (and so
// connections) at once; once it has answered over HTTP/2, up to maxStreams share its connection.
// A closed gate ends the batch: its transfers and pauses stop, and nothing more is reported.
class DownloadBatch : public std::enable_shared_from_this<DownloadBatch> {
public:
    struct FileCount {
        int file;
        std::int64_t downloaded;
        std::int64_t total;
    };
    // Called on the engine's thread, in this order for any one file: progress, finished; each
    // call only while the gate is open.
    struct Reports {
        // Counts of files that moved since the last report: each file's bytes on disk, those
        // kept from an earlier download included (see ResumableDownload::setProgress). A count
        // that went back goes out at once; otherwise the next report waits until
        // progressTaken() says the receiver has this one.
        std::function<void(std::vector<FileCount>)> progress;
        // `last` is the file's newest count (downloaded -1: none); no error: in place, checked.
        std::function<void(int file, const DownloadTask& task, FileCount last, models::Error error)>
            finished;
    };
    struct Settings {
        std::int32_t maxConcurrent = 4;
        std::int32_t maxStreams = 100;
        DownloadPolicy policy;
        std::string token;
        std::string tokenOrigin;
    };

    DownloadBatch(std::deque<DownloadTask> tasks, Settings settings,
                  std::shared_ptr<BatchGate> gate, Reports reports);
    ~DownloadBatch();

    // Any thread.
    void start();
    // After the gate was closed: lets the batch notice when none of its files is running.
    void stop();
    void progressTaken();
    // Waits until no transfer of the batch runs any more, its gate being closed, or until
    // `deadline` (none: as long as it takes); false when time ran out. Not on the engine's thread.
    bool waitUntilStopped(std::optional<std::chrono::steady_clock::time_point> deadline);

private:
    struct File;
    struct Server {
        std::int32_t running = 0;
        bool multiplexes = false;
    };

    void startFiles();
    void startFile(DownloadTask task);
    void fileEnded(int id, models::Result<void> result);
    void protocolKnown(const File& file, bool multiplexes);
    void count(File& file, std::int64_t downloaded, std::int64_t total);
    void sendProgress(bool force);
    static std::string serverKey(const std::string& url);
    Server& serverAt(const std::string& key);
    std::int32_t limitOf(const Server& server) const;
    void markStopped();

    std::deque<DownloadTask> m_queue;
    Settings m_settings;
    std::shared_ptr<BatchGate> m_gate;
    Reports m_reports;
    std::map<int, std::unique_ptr<File>> m_files; // running
    std::vector<std::unique_ptr<File>> m_ended;   // freed once their completions have returned
    std::map<std::string, Server> m_servers;
    int m_nextId = 0;
    std::chrono::steady_clock::time_point m_lastReport;
    std::atomic<bool> m_reportWaiting{false};
    bool m_starting = false;

    std::mutex m_stopMutex;
    std::condition_variable m_stoppedChanged;
    bool m_stopped = false;
};

} // namespace orv::network

#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orv::platform {
class FileDescriptor;
}

namespace orv::core {

// One game run's output, kept in its own file "<server-id>_<YYYY-MM-DD_HH-MM-SS>.log" (local
// time of the start; "_2", "_3", ... added when a run in the same second took the name). Every
// line goes to the file with its own write, so a reader sees it at once, even when the launcher
// dies next. Only the newest runs of each server are kept.
//
// The output sits between a header (what ran, and how) and a footer (how it ended), each a block
// of lines starting with "# " and closed off from the output by kRule, so that a player who sends
// the file in also sends what a helper asks first.
class GameLog {
public:
    static constexpr std::size_t kKeptRuns = 20;
    static constexpr std::string_view kRule = "# ----------------------------------------";

    // What the header tells. The command line must already be masked: it is written as given.
    struct Start {
        std::time_t when = 0;
        std::string serverId;
        std::string serverName; // empty when unknown
        std::string javaPath;
        int javaVersion = 0; // the major version; 0 when unknown
        std::string workingDir;
        std::string commandLine;
    };
    struct End {
        std::time_t when = 0;
        std::string result; // how the game ended, in words
        std::chrono::seconds ran{0};
    };

    GameLog();
    ~GameLog();
    GameLog(const GameLog&) = delete;
    GameLog& operator=(const GameLog&) = delete;

    // Makes the file for a run of `serverId` that starts at `when`, after deleting that server's
    // oldest run files so that kKeptRuns remain with the new one. False, with a warning logged,
    // when the id cannot name a file or the folder cannot be written: the game runs without it.
    bool open(const std::filesystem::path& folder, const std::string& serverId, std::time_t when);
    // A failed write is logged once; later lines are dropped, and path() still names the file.
    void writeLine(std::string_view line);
    void writeHeader(const Start& start);
    void writeFooter(const End& end);
    // Ends the run: the file is closed and path() is empty again.
    void close();
    bool isOpen() const { return m_file != nullptr; }

    // "12 s", "3 min 04 s", "1 h 02 min 05 s".
    static std::string durationText(std::chrono::seconds ran);

    // This run's file; empty when none was made.
    const std::filesystem::path& path() const { return m_path; }

    // That server's run files in `folder`, oldest first; nothing else in the folder (another
    // server's runs among it) is listed.
    static std::vector<std::filesystem::path> runFiles(const std::filesystem::path& folder,
                                                       const std::string& serverId);

private:
    void removeOldRuns(const std::filesystem::path& folder, const std::string& serverId) const;

    std::unique_ptr<platform::FileDescriptor> m_file;
    std::filesystem::path m_path;
};

} // namespace orv::core

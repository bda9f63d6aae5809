#pragma once

#include <filesystem>
#include <string>

namespace orv::platform {

// Names every folder and file of the per-user data folder, so no other code spells the layout.
// The data folder is resolved once by init(), before any other thread exists; everything else
// only composes paths and may be called from any thread.
class Paths {
public:
    Paths() = delete;

    static void init();
    static std::filesystem::path dataDir();
    static std::filesystem::path resolveDataDir();
    // A folder named on the command line, used instead of the system's from then on. A relative
    // one is taken from the current directory; an empty one restores the system's. Call before
    // init().
    static void overrideDataDir(const std::filesystem::path& dir);

    static std::filesystem::path configFile();
    // The launcher version announced to the player last, so each is announced once.
    static std::filesystem::path announcedVersionFile();
    static std::filesystem::path logFile();
    // Each game run's output, one file a run. Not made by init(): it appears with the first game.
    static std::filesystem::path gameLogsDir();
    static std::filesystem::path cacheDir();
    static std::filesystem::path javaDir();
    static std::filesystem::path instancesDir();
    static std::filesystem::path instanceDir(const std::string& serverId);
    static std::filesystem::path manifestFile(const std::string& serverId);
    static std::filesystem::path stagingDir(const std::string& serverId);
    static std::filesystem::path backupDir(const std::string& serverId);

    // "orv_YYYY-MM-DD.log" for the given local time.
    static std::string logFileName(std::time_t when);
};

} // namespace orv::platform

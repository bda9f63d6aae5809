/*
 * Resolves the per-user data folder once and stores it. The first source that applies wins: a
 * command-line override, then XDG_DATA_HOME, then HOME. Every other path is composed from that
 * stored folder, so init() must run first; before it, dataDir() is an empty path and the paths
 * built on it are relative. overrideDataDir takes effect only through the next resolveDataDir,
 * which init() calls.
 */
#include "platform/Paths.h"

#include "platform/FileSystem.h"

#include <spdlog/spdlog.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <system_error>

namespace orv::platform {

namespace {

constexpr const char* kAppFolder = "OrvLauncher";

// Function-local statics give one shared value per process, created on first use.
std::filesystem::path& storedDataDir() {
    static std::filesystem::path dir;
    return dir;
}

std::filesystem::path& overriddenDataDir() {
    static std::filesystem::path dir;
    return dir;
}

// XDG requires an absolute path; a relative or empty value is treated as unset.
std::filesystem::path absoluteEnvPath(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return {};
    std::filesystem::path path(value);
    return path.is_absolute() ? path : std::filesystem::path{};
}

} // namespace

void Paths::overrideDataDir(const std::filesystem::path& dir) {
    if (dir.empty()) {
        overriddenDataDir().clear();
        return;
    }
    std::error_code ec;
    // If absolute() fails, the normalized input is kept, which may still be relative.
    std::filesystem::path absolute = std::filesystem::absolute(dir, ec).lexically_normal();
    if (ec)
        absolute = dir.lexically_normal();
    // "data/" and "data" are one folder; the log and the single-instance key show it one way.
    if (!absolute.has_filename() && absolute.has_parent_path() && absolute != absolute.root_path())
        absolute = absolute.parent_path();
    overriddenDataDir() = absolute;
}

std::filesystem::path Paths::resolveDataDir() {
    if (!overriddenDataDir().empty())
        return overriddenDataDir();
    if (auto xdg = absoluteEnvPath("XDG_DATA_HOME"); !xdg.empty())
        return xdg / kAppFolder;
    if (auto home = absoluteEnvPath("HOME"); !home.empty())
        return home / ".local" / "share" / kAppFolder;
    // With no usable variable this is a relative folder name, resolved against the current
    // directory whenever it is used.
    return kAppFolder;
}

void Paths::init() {
    storedDataDir() = resolveDataDir();
    const auto& dir = storedDataDir();
    spdlog::info("Data directory: {}", utf8String(dir));

    // gameLogsDir is left out here; it is made when the first game runs.
    const std::array folders{dir, dir / "instances", dir / "java", dir / "logs", dir / "cache"};
    for (const auto& folder : folders) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        // A folder that cannot be made is logged and skipped, and init carries on with the rest.
        if (ec)
            spdlog::error("Failed to create directory {}: {}", utf8String(folder), ec.message());
    }
}

std::filesystem::path Paths::dataDir() {
    return storedDataDir();
}

std::filesystem::path Paths::configFile() {
    return dataDir() / "config.json";
}

std::filesystem::path Paths::announcedVersionFile() {
    return dataDir() / "announced_version";
}

std::string Paths::logFileName(std::time_t when) {
    std::tm local{};
    // localtime_r is used because it does not share a static result between threads.
    localtime_r(&when, &local);
    std::array<char, 32> name{};
    // The name is 18 characters, "orv_" plus a ten-character date plus ".log", which fits the 32
    // bytes with room to spare.
    std::strftime(name.data(), name.size(), "orv_%Y-%m-%d.log", &local);
    return name.data();
}

std::filesystem::path Paths::logFile() {
    // The name comes from the local date at call time, so a call made after midnight names the
    // next day's file.
    return dataDir() / "logs" / logFileName(std::time(nullptr));
}

std::filesystem::path Paths::gameLogsDir() {
    return dataDir() / "logs" / "game";
}

std::filesystem::path Paths::cacheDir() {
    return dataDir() / "cache";
}

std::filesystem::path Paths::javaDir() {
    return dataDir() / "java";
}

std::filesystem::path Paths::instancesDir() {
    return dataDir() / "instances";
}

std::filesystem::path Paths::instanceDir(const std::string& serverId) {
    return instancesDir() / serverId;
}

std::filesystem::path Paths::manifestFile(const std::string& serverId) {
    // Manifest, staging and backup share the hidden ".orv" folder inside the instance folder.
    // serverId is appended as given.
    return instanceDir(serverId) / ".orv" / "manifest.json";
}

std::filesystem::path Paths::stagingDir(const std::string& serverId) {
    return instanceDir(serverId) / ".orv" / "staging";
}

std::filesystem::path Paths::backupDir(const std::string& serverId) {
    return instanceDir(serverId) / ".orv" / "backup";
}

} // namespace orv::platform

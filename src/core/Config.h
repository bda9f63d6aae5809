#pragma once

#include "BuildInfo.h"
#include "models/JavaDistribution.h"
#include "network/ConnectionSettings.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace orv::core {

// The one process-wide configuration: API endpoints, launcher settings, downloadable Java
// runtimes and per-server overrides. Starts with the built-in defaults; loads overlay it key by
// key. Lives on the GUI thread and has no lock.
class Config {
public:
    struct Endpoints {
        std::string base_url = "https://orv.example";
        std::string auth_login = "/api/auth/login";
        std::string auth_refresh = "/api/auth/refresh";
        std::string auth_me = "/api/auth/me";
        std::string server_list = "/api/servers/";
        std::string server_access = "/api/servers/{id}/access";
        std::string launcher_latest = "/api/launcher/latest";
        std::string launcher_check = "/api/launcher/check";
        std::string auth_logout = "/api/auth/logout";
        std::string health = "/api/health/";
    };

    struct Settings {
        std::int32_t max_concurrent_downloads = 4;
        std::int32_t default_ram_mb = 4096;
        std::int32_t min_ram_mb = 512;
        std::int32_t max_ram_mb = 16384;
        bool check_launcher_updates = true;
        // Opens a window with the game's output while it runs.
        bool show_game_console = false;
        // "system": the desktop's proxy environment; "": none; else the proxy's URL.
        std::string proxy = "system";
        // Offer HTTP/2 to https servers.
        bool http2 = true;
        // The running launcher's own version; never read from nor written to a file.
        std::string launcher_version = kVersion;
        // The language of the launcher's texts: "system" (the locale's), "ru" or "en". Read at
        // start-up only.
        std::string language = "system";
    };

    Endpoints endpoints;
    Settings settings;
    std::vector<models::JavaDistribution> java_distributions = defaultJavaDistributions();
    nlohmann::json server_overrides; // null until a file sets it

    static Config& instance();

    bool loadFromFile(const std::filesystem::path& path);
    bool loadFromString(const char* data, std::size_t size);
    bool save(const std::filesystem::path& path) const;

    // The heap one server's game starts with (minMb, -Xms) and may grow to (maxMb, -Xmx), in MB.
    struct Memory {
        std::int32_t minMb = 0;
        std::int32_t maxMb = 0;
        bool operator==(const Memory&) const = default;
    };

    // maxMb: the server's override ram_mb, else the recommendation when positive, else
    // default_ram_mb. minMb: the override's min_ram_mb, else settings.min_ram_mb (512 when that
    // is not positive), lowered to maxMb when above it, since the JVM refuses to start with an
    // initial heap above the maximum. An override value that is not a positive number counts as
    // absent. Neither is clamped to the min/max settings.
    Memory memoryForServer(const std::string& serverId, std::int32_t recommendedMb) const;

    // Stores `memory` as the server's override (ram_mb and min_ram_mb), keeping its other keys.
    void setMemoryForServer(const std::string& serverId, const Memory& memory);

    // The player's Java settings for one server, as typed (java_path, jvm_args in the server's
    // override); "" when unset or not a string. Setting "" removes the key; other keys stay.
    std::string javaPathForServer(const std::string& serverId) const;
    void setJavaPathForServer(const std::string& serverId, const std::string& path);
    std::string jvmArgsForServer(const std::string& serverId) const;
    void setJvmArgsForServer(const std::string& serverId, const std::string& text);
    // The groups of optional pack files the player turned on for the server: the strings of its
    // override's optional_groups; none when that is not an array.
    std::vector<std::string> enabledGroupsForServer(const std::string& serverId) const;
    // Stores `groups` as the server's optional_groups, keeping the override's other keys; none
    // removes the key.
    void setEnabledGroupsForServer(const std::string& serverId,
                                   const std::vector<std::string>& groups);

    // memoryForServer(...).maxMb.
    std::int32_t ramForServer(const std::string& serverId, std::int32_t recommendedMb) const;

    // What the network layer is to use, from settings.proxy and settings.http2.
    network::ConnectionSettings connectionSettings() const;

    // Whether `proxy` is a value settings.proxy may hold: "", "system", or a URL with a host and
    // the scheme http, https, socks4, socks4a, socks5 or socks5h.
    static bool isValidProxy(const std::string& proxy);

    // `url` with the user name and password before "@" replaced by "***", for the log.
    static std::string withoutCredentials(const std::string& url);

    // The document save() writes, 2-space indented with keys in ascending order.
    std::string toJsonText() const;

    static std::vector<models::JavaDistribution> defaultJavaDistributions();

private:
    void apply(const nlohmann::json& root);
    void applyEndpoints(const nlohmann::json& object);
    void applySettings(const nlohmann::json& object);
    void applyJavaDistributions(const nlohmann::json& value);
    std::string serverText(const std::string& serverId, const char* key) const;
    void setServerText(const std::string& serverId, const char* key, const std::string& text);
    void eraseServerKey(const std::string& serverId, const char* key);
    void setServerValue(const std::string& serverId, const char* key, nlohmann::json value);
};

} // namespace orv::core

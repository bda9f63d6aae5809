#pragma once

#include "models/LaunchConfig.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orv::core {

// Everything one game start needs.
struct LaunchParams {
    std::filesystem::path javaPath;
    std::filesystem::path gameDir; // working directory and base of every relative path
    models::LaunchConfig launch;
    std::string uuid;
    std::string username;
    std::string displayName;
    std::string accessToken;
    std::string clientVersion;
    std::int32_t minRamMb = 512;
    std::int32_t maxRamMb = 4096;
    std::string serverId;         // the server the game is for; names its kept output
    std::string serverName;       // for the kept output's header; "" when unknown
    std::int32_t javaVersion = 0; // the major version of javaPath; 0 when unknown
    // Where the server listens ("host", "host:port", "[v6]:port"); "" when unknown.
    std::string serverAddress;
    // The player's own JVM arguments for this server, after the pack's, taken as they are.
    std::vector<std::string> extraJvmArgs;
};

} // namespace orv::core

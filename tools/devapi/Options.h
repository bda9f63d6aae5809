#pragma once

#include "BuildInfo.h"

#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <string>

namespace orv::devapi {

// Everything the command line can change.
struct Options {
    int port = 0; // 0: any free port
    std::filesystem::path packsDir;
    std::filesystem::path filesDir;     // empty: /files/ serves nothing
    std::filesystem::path sessionsFile; // empty: sessions live in memory only
    std::int64_t tokenLifetimeSeconds = 3600;
    int healthStatus = 200;
    std::string requiredVersion; // empty: any launcher version is accepted
    std::string latestVersion = kVersion;
    std::string releaseNotes;
    int delayMs = 0;
    int loginDelayMs = 0;
    std::int64_t throttleBytesPerSecond = 0; // 0: as fast as the connection goes
    int gameSeconds = 3;
    int gameExitCode = 0;
    int javaVersion = 0;
};

struct ParsedCommandLine {
    enum class Action { Run, ShowHelp, Fail };
    Action action = Action::Run;
    Options options;
    std::string error; // for Fail
};

// `arguments` includes the program name first, as in argv.
ParsedCommandLine parseCommandLine(const QStringList& arguments);

// The --help text: every option, the accounts, the servers and the URL layout.
std::string usageText();

} // namespace orv::devapi

#pragma once

#include "models/Error.h"

#include <QMetaType>

#include <string>
#include <vector>

namespace orv::models {

// How one game run ended, with what the player needs to understand a failure.
struct GameExit {
    enum class Kind {
        Normal,      // exit code 0
        ExitCode,    // exited with another code
        Signal,      // killed by a signal
        StartFailed, // the process never ran
    };
    Kind kind = Kind::Normal;
    int exitCode = 0;
    int signal = 0;         // Signal: its number
    std::string signalName; // Signal: "SIGKILL", "SIGSEGV", ...
    Error startError;       // StartFailed: why
    std::string serverId;
    std::vector<std::string> lastLines; // the last lines of the game's output, token masked
    std::string logFile;                // this run's output file; empty when none was written
    std::string crashReport;            // a crash report the game wrote during the run, or empty

    bool failed() const { return kind != Kind::Normal; }
};

} // namespace orv::models

Q_DECLARE_METATYPE(orv::models::GameExit)

#pragma once

#include "models/Error.h"

#include <QMetaType>

#include <string>

namespace orv::models {

// What a game server said about itself when asked for its status, or why it could not be asked.
struct ServerStatus {
    bool online = false;
    int playersOnline = 0;
    int playersMax = 0;
    std::string versionName;
    // The message of the day as plain text: formatting codes (§x) removed.
    std::string description;
    // The round trip of the ping, or of the status exchange when the ping went unanswered; -1
    // when offline.
    int pingMs = -1;
    // Set when offline: NoConnection, TimedOut or BadAnswer (Cancelled when asked to stop).
    Error error;
};

} // namespace orv::models

Q_DECLARE_METATYPE(orv::models::ServerStatus)

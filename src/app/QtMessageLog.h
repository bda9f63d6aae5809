#pragma once

namespace orv::app {

// While it lives, Qt's own debug, info, warning, critical and fatal messages (qWarning() and
// friends, from Qt itself too) go through spdlog's default logger at the matching level, so a
// player's log file shows them. Restores the previous handler when destroyed, which must happen
// before spdlog is shut down. One instance at a time.
class QtMessageLog {
public:
    QtMessageLog();
    ~QtMessageLog();

    QtMessageLog(const QtMessageLog&) = delete;
    QtMessageLog& operator=(const QtMessageLog&) = delete;
};

} // namespace orv::app

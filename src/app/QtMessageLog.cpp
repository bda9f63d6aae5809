/*
 * Routes Qt's own messages into spdlog's default logger. The constructor installs forward() and
 * keeps the handler that was installed before it, and the destructor puts that handler back.
 * forward() maps each Qt message type to an spdlog level and adds the category to the line unless
 * it is absent or "default". When no default logger exists, the message goes to the earlier
 * handler instead.
 */
#include "app/QtMessageLog.h"

#include <QString>
#include <QtGlobal>

#include <spdlog/spdlog.h>

#include <cstring>
#include <string>

namespace orv::app {

namespace {

// Shared by the constructor, the destructor and forward(); it holds what qInstallMessageHandler
// returned, which may be nullptr.
QtMessageHandler previousHandler = nullptr;

spdlog::level::level_enum levelOf(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return spdlog::level::debug;
    case QtInfoMsg:
        return spdlog::level::info;
    case QtWarningMsg:
        return spdlog::level::warn;
    case QtCriticalMsg:
        return spdlog::level::err;
    case QtFatalMsg:
        return spdlog::level::critical;
    }
    return spdlog::level::warn;
}

void forward(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    spdlog::logger* logger = spdlog::default_logger_raw();
    if (logger == nullptr) {
        if (previousHandler != nullptr)
            previousHandler(type, context, message);
        return;
    }
    const std::string text = message.toStdString();
    const char* category = context.category;
    if (category == nullptr || std::strcmp(category, "default") == 0)
        logger->log(levelOf(type), "Qt: {}", text);
    else
        logger->log(levelOf(type), "Qt {}: {}", category, text);
    // Qt aborts right after a fatal message; nothing would write the buffered lines.
    if (type == QtFatalMsg)
        logger->flush();
}

} // namespace

QtMessageLog::QtMessageLog() {
    previousHandler = qInstallMessageHandler(forward);
}

QtMessageLog::~QtMessageLog() {
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
}

} // namespace orv::app

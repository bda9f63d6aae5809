/*
 * Launches orv-devapi and waits up to 20 seconds for its first output line, which becomes the base
 * URL. stop sends SIGTERM, waits up to 10 seconds, then kills the process and reports -1. The
 * destructor calls stop.
 */
#include "support/DevApi.h"

#include "support/LoopbackSocket.h"

#include <QDeadlineTimer>
#include <QFile>

#include <unistd.h>

#include <csignal>

namespace orv::test {

namespace {

constexpr int kStartLimitMs = 20000;
constexpr int kStopLimitMs = 10000;

} // namespace

DevApi::DevApi(const QStringList& arguments) {
    QStringList all = arguments;
    // Port 0 is added unless the caller chose a port.
    if (!all.contains(QStringLiteral("--port")))
        all << QStringLiteral("--port") << QStringLiteral("0");
    if (m_stderr.open())
        m_process.setStandardErrorFile(m_stderr.fileName());
    m_process.start(QStringLiteral(ORV_DEVAPI_EXE), all);
    QDeadlineTimer deadline(kStartLimitMs);
    // Waits until a full line arrives, the process exits, or the deadline passes; an empty base
    // URL afterwards means it did not start.
    while (!m_process.canReadLine() && m_process.state() != QProcess::NotRunning &&
           !deadline.hasExpired())
        m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    if (m_process.canReadLine())
        m_baseUrl = QString::fromUtf8(m_process.readLine()).trimmed();
}

DevApi::~DevApi() {
    stop();
}

QString DevApi::errorOutput() {
    QFile log(m_stderr.fileName());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

int DevApi::stop() {
    if (m_process.state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(kStopLimitMs)) {
            m_process.kill();
            m_process.waitForFinished(kStopLimitMs);
            return -1;
        }
    }
    m_baseUrl.clear();
    // A crash counts as -1, the same as a forced kill.
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

int DevApi::reservePort() {
    return freeLoopbackPort();
}

} // namespace orv::test

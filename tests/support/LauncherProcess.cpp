/*
 * Runs a program under QProcess for tests, with kWaitMs as the limit for every wait, and keeps
 * everything it printed. Accessors first call collect(), which appends newly buffered stdout and
 * stderr to m_output and m_errors, so output accumulates across calls instead of being consumed.
 * waitForExit() and stop() report -1 for a timeout or an abnormal end, otherwise the exit code.
 */
#include "support/LauncherProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <signal.h>
#include <sys/types.h>

namespace orv::test {

QProcessEnvironment LauncherProcess::environment(const QString& runtimeDir) {
    // Qt ignores a runtime folder that others may read, and falls back to a shared one.
    QDir().mkpath(runtimeDir);
    // The folder is made first because permissions can only be set on an existing folder;
    // owner-only access passes Qt's check.
    QFile::setPermissions(runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets a GUI program run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    return env;
}

LauncherProcess::LauncherProcess(const QString& executable,
                                 const QProcessEnvironment& environment) {
    m_process.setProgram(executable);
    m_process.setProcessEnvironment(environment);
}

LauncherProcess::~LauncherProcess() {
    // Kills a still-running child so it does not outlive the test.
    if (m_process.state() != QProcess::NotRunning)
        kill();
}

void LauncherProcess::setWorkingDirectory(const QString& folder) {
    m_process.setWorkingDirectory(folder);
}

bool LauncherProcess::start(const QStringList& arguments) {
    m_process.setArguments(arguments);
    m_process.start();
    // False when the program could not be launched within kWaitMs.
    return m_process.waitForStarted(kWaitMs);
}

qint64 LauncherProcess::processId() const {
    return m_process.processId();
}

void LauncherProcess::collect() {
    m_output += m_process.readAllStandardOutput();
    m_errors += m_process.readAllStandardError();
}

bool LauncherProcess::waitForOutput(const QString& text) {
    const QByteArray wanted = text.toUtf8();
    // One deadline covers every wait, so output trickling in cannot stretch the total past
    // kWaitMs. Text printed before this call also counts, since m_output holds all output
    // collected so far.
    const QDeadlineTimer deadline(kWaitMs);
    collect();
    while (!m_output.contains(wanted)) {
        if (deadline.hasExpired() ||
            !m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return false;
        collect();
    }
    return true;
}

int LauncherProcess::waitForExit() {
    // waitForFinished() is false for a process whose end was already seen.
    const bool ended =
        m_process.state() == QProcess::NotRunning || m_process.waitForFinished(kWaitMs);
    collect();
    // A process ended by a signal has a crash exit status, so it also yields -1.
    if (!ended || m_process.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process.exitCode();
}

int LauncherProcess::stop(int signalNumber) {
    if (m_process.state() == QProcess::NotRunning)
        return waitForExit();
    ::kill(static_cast<pid_t>(m_process.processId()), signalNumber);
    return waitForExit();
}

void LauncherProcess::kill() {
    m_process.kill();
    // Waits so the process is reaped and its remaining output can still be collected.
    m_process.waitForFinished(kWaitMs);
    collect();
}

QString LauncherProcess::output() {
    collect();
    return QString::fromUtf8(m_output);
}

QString LauncherProcess::errors() {
    collect();
    return QString::fromUtf8(m_errors);
}

} // namespace orv::test

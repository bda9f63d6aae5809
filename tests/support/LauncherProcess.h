#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <csignal>

namespace orv::test {

// The real launcher executable as a child process, with what it prints collected.
class LauncherProcess {
public:
    // How long any one wait may take before the test counts it as failed.
    static constexpr int kWaitMs = 30000;

    // The test's environment on the offscreen platform, with `runtimeDir` as the user's runtime
    // folder (where the single-instance lock lives), created private to the user.
    static QProcessEnvironment environment(const QString& runtimeDir);

    LauncherProcess(const QString& executable, const QProcessEnvironment& environment);
    // Kills a launcher that is still running.
    ~LauncherProcess();
    LauncherProcess(const LauncherProcess&) = delete;
    LauncherProcess& operator=(const LauncherProcess&) = delete;

    void setWorkingDirectory(const QString& folder);
    bool start(const QStringList& arguments);
    qint64 processId() const;

    // Reads standard output until it contains `text`; false when the process ended or the wait
    // ran out first.
    bool waitForOutput(const QString& text);
    // Waits for the end without a signal; the exit code, or -1 after a crash or a time-out.
    int waitForExit();
    // Sends `signalNumber` and waits for the end; the exit code, or -1 after a crash or a
    // time-out.
    int stop(int signalNumber = SIGTERM);
    // Sends SIGKILL and reaps the process.
    void kill();

    QString output();
    QString errors();

private:
    void collect();

    QProcess m_process;
    QByteArray m_output;
    QByteArray m_errors;
};

} // namespace orv::test

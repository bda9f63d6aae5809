#pragma once

#include "core/LaunchParams.h"
#include "models/LaunchConfig.h"

#include <QObject>
#include <QProcess>
#include <QString>

#include <filesystem>
#include <string>
#include <vector>

namespace orv::core {

// Starts the game as a child Java process, relays its output line by line to the log and reports
// its start and end. At most one game runs at a time.
class LaunchService : public QObject {
    Q_OBJECT

public:
    explicit LaunchService(QObject* parent = nullptr);
    // Kills a running game and waits for it; receivers hear nothing of that end.
    ~LaunchService() override;

    LaunchService(const LaunchService&) = delete;
    LaunchService& operator=(const LaunchService&) = delete;

    // True when the process started; false while a game still runs or when it cannot start.
    bool launch(const LaunchParams& params);
    void kill();

    // Resolved entries joined with the platform's separator; empty when none resolved.
    static std::string buildClasspath(const models::LaunchConfig& launch,
                                      const std::filesystem::path& gameDir);
    static std::string expandPlaceholders(const std::string& arg, const LaunchParams& params);

signals:
    void processStarted();
    void processOutput(QString line);
    void processFinished(int exitCode, QString error);

private slots:
    void onReadyReadStdout();
    void onReadyReadStderr();
    void onProcessFinished(int exitCode, QProcess::ExitStatus status);
    void onProcessError(QProcess::ProcessError error);

private:
    static std::vector<std::string> buildArguments(const LaunchParams& params);

    bool isRunning() const;
    void relayCompleteLines(QProcess::ProcessChannel channel);
    void relayRemainder(QProcess::ProcessChannel channel);
    void relay(QProcess::ProcessChannel channel, const QString& line);
    std::string masked(std::string text) const;

    QProcess* m_process = nullptr;
    std::string m_accessToken; // of the current game, kept out of every log line
};

} // namespace orv::core

#pragma once

#include "core/GameLog.h"
#include "core/LaunchParams.h"
#include "models/Error.h"
#include "models/GameExit.h"
#include "models/LaunchConfig.h"

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>

class QTimer;

#include <chrono>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace orv::core {

// Starts the game as a child Java process, relays its output line by line and reports its start
// and end. At most one game runs at a time. Each run's output is kept in a file of its own under
// the data folder's game logs (see GameLog), stdout lines as they are and stderr lines after an
// "[err] " marker, in the order they arrive. The launcher's own log names that file and, when the
// game fails, repeats its last lines; it does not carry the output line by line (a game writes
// thousands of lines, which would bury the launcher's own).
class LaunchService : public QObject {
    Q_OBJECT

public:
    explicit LaunchService(QObject* parent = nullptr);
    // Kills a running game and waits for it; receivers hear nothing of that end.
    ~LaunchService() override;

    LaunchService(const LaunchService&) = delete;
    LaunchService& operator=(const LaunchService&) = delete;

    // Ok when the process started. GameStartFailed, with the reason in English, while a game
    // still runs or when the program cannot be started; gameEnded does not follow then.
    models::Result<void> launch(const LaunchParams& params);
    // The player's cancel. The end it causes is no failure: see gameEnded.
    void kill();
    // The player ends a game that may hang: asks it to end (SIGTERM), and kills it if it has not
    // ended within kTerminateGraceMs. Returns at once; the end is reported like any other, and
    // is no failure, however the game took it.
    void terminate();

    static constexpr int kTerminateGraceMs = 5000;

    // Resolved entries joined with the platform's separator; empty when none resolved.
    static std::string buildClasspath(const models::LaunchConfig& launch,
                                      const std::filesystem::path& gameDir);
    static std::string expandPlaceholders(const std::string& arg, const LaunchParams& params);
    // Whether the client takes "--quickPlayMultiplayer host:port" (1.20 and newer) rather than
    // "--server host --port port". Only a version whose major and minor numbers can be read is
    // taken for new; anything else ("", a snapshot name) gets the older form.
    static bool joinsByQuickPlay(const std::string& clientVersion);

signals:
    void processStarted();
    // One line of the game's output, the access token masked.
    void processOutput(QString line);
    void processFinished(int exitCode, QString error);
    // Once per started game, right after processFinished. A game ended by a signal is kind Signal,
    // unless kill() or terminate() asked for that end: then it is Normal (whatever signal or code
    // ended it), and signal, signalName and exitCode still tell how, so the ends stay
    // distinguishable.
    void gameEnded(orv::models::GameExit exit);

private slots:
    void onReadyReadStdout();
    void onReadyReadStderr();
    void onProcessFinished(int exitCode, QProcess::ExitStatus status);
    void onProcessError(QProcess::ProcessError error);
    void onTerminateGraceOver();

private:
    static std::vector<std::string> buildArguments(const LaunchParams& params);
    static void addJoinArguments(const LaunchParams& params, std::vector<std::string>& arguments);

    bool isRunning() const;
    void relayCompleteLines(QProcess::ProcessChannel channel);
    void relayRemainder(QProcess::ProcessChannel channel);
    void relay(QProcess::ProcessChannel channel, const QString& line, QByteArray raw);
    void keep(QProcess::ProcessChannel channel, std::string line);
    std::string masked(std::string text) const;
    std::string maskedCommand(const LaunchParams& params,
                              const std::vector<std::string>& arguments) const;
    void logFailure(const models::GameExit& exit) const;
    void endGameLog(const std::string& result);
    models::GameExit exitOf(int exitCode, QProcess::ExitStatus status) const;

    QProcess* m_process = nullptr;
    // Of the current game:
    std::string m_accessToken; // kept out of every log line and kept output
    std::string m_serverId;
    std::filesystem::path m_gameDir;
    std::filesystem::file_time_type m_startedAt;
    std::chrono::steady_clock::time_point m_startedClock;
    bool m_killRequested = false; // the player asked for the end, by kill() or terminate()
    QTimer* m_terminateGrace = nullptr;
    std::deque<std::string> m_lastLines;
    GameLog m_gameLog;
};

} // namespace orv::core

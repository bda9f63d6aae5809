#pragma once

#include "models/GameExit.h"
#include "models/ServerInfo.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace orv::core {
class LaunchService;
}
namespace orv::ui {
class GameConsoleWindow;
class MainWindow;
} // namespace orv::ui

namespace orv::app {

class DesktopOpener;
class ServiceThread;

// The running game: the window hides while it runs and comes back when it ends, the console with
// its live output, the "Игра запущена" face for another start, ending a game that hangs, and the
// dialog that explains a game that failed.
class GameFlow : public QObject {
    Q_OBJECT

public:
    GameFlow(core::LaunchService& launcher, ServiceThread& thread, ui::MainWindow& window,
             DesktopOpener& opener, QObject* parent = nullptr);
    ~GameFlow() override;

    bool isRunning() const { return m_running; }

    // The game about to start belongs to `server`.
    void prepare(const models::ServerInfo& server);
    // Another start with the same data folder: the window comes to the front; while a game
    // runs, on the face that can end it.
    void bringToFront();
    // Explains a game that could not start, or ended with an error.
    void showFailure(const models::GameExit& exit);
    // The failure of the game that just ended, over the screen the player came back to.
    void showPendingFailure();

signals:
    void started();
    // The game has ended and the window is back; the screen to return to is not chosen yet.
    void finished();

protected:
    // Closing the window while a game runs only hides it: the game goes on.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onProcessStarted();
    void onProcessFinished(int exitCode, const QString& error);
    void onGameEnded(const models::GameExit& exit);
    void onOutput(const QString& line);
    void createConsole();
    void showConsole();
    void endGame();
    QString serverName() const;

    core::LaunchService& m_launcher;
    ServiceThread& m_thread;
    ui::MainWindow& m_window;
    DesktopOpener& m_opener;
    models::ServerInfo m_server;
    QPointer<ui::GameConsoleWindow> m_console;
    bool m_running = false;
    bool m_endAsked = false; // the player ended the running game
    QElapsedTimer m_clock;   // since the running game started
    // How the last game failed, shown once the window is back.
    std::optional<models::GameExit> m_failure;
};

} // namespace orv::app

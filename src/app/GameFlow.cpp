#include "app/GameFlow.h"

#include "app/DesktopOpener.h"
#include "app/ServiceThread.h"
#include "app/Startup.h"
#include "core/Config.h"
#include "core/LaunchService.h"
#include "models/QtText.h"
#include "ui/GameConsoleWindow.h"
#include "ui/GameFailureDialog.h"
#include "ui/GameRunningScreen.h"
#include "ui/MainWindow.h"

#include <QEvent>

#include <spdlog/spdlog.h>

namespace orv::app {

using ui::MainWindow;

GameFlow::GameFlow(core::LaunchService& launcher, ServiceThread& thread, ui::MainWindow& window,
                   DesktopOpener& opener, QObject* parent)
    : QObject(parent)
    , m_launcher(launcher)
    , m_thread(thread)
    , m_window(window)
    , m_opener(opener) {
    connect(&m_launcher, &core::LaunchService::processStarted, this, &GameFlow::onProcessStarted);
    connect(&m_launcher, &core::LaunchService::processFinished, this, &GameFlow::onProcessFinished);
    connect(&m_launcher, &core::LaunchService::gameEnded, this, &GameFlow::onGameEnded);
    // Connected for good: the output's first lines are queued right behind processStarted,
    // which makes the console.
    connect(&m_launcher, &core::LaunchService::processOutput, this, &GameFlow::onOutput);
    auto* running = m_window.gameRunningScreen();
    connect(running, &ui::GameRunningScreen::endGameRequested, this, &GameFlow::endGame);
    connect(running, &ui::GameRunningScreen::consoleRequested, this, &GameFlow::showConsole);
    m_window.installEventFilter(this);
}

GameFlow::~GameFlow() {
    delete m_console.data(); // a window of its own, with no parent to take it along
}

void GameFlow::prepare(const models::ServerInfo& server) {
    m_server = server;
}

QString GameFlow::serverName() const {
    return models::qtText(m_server.name.empty() ? m_server.id : m_server.name);
}

void GameFlow::onProcessStarted() {
    m_running = true;
    m_endAsked = false;
    m_clock.start();
    m_window.hide();
    createConsole();
    if (core::Config::instance().settings.show_game_console)
        showConsole();
    emit started();
}

// A window of its own per run: the output and the "ended" line of the last game would only
// confuse the next one. It lives, hidden or shown, until the next run, so the player can open
// it again after closing it.
void GameFlow::createConsole() {
    delete m_console.data();
    m_console = new ui::GameConsoleWindow(serverName());
    // The main window is hidden while the game runs: closing the console must not end the
    // launcher, and the game with it.
    m_console->setAttribute(Qt::WA_QuitOnClose, false);
}

void GameFlow::showConsole() {
    if (m_console == nullptr)
        return;
    m_console->show();
    m_console->raise();
    m_console->activateWindow();
}

void GameFlow::onOutput(const QString& line) {
    if (m_console != nullptr)
        m_console->appendLine(line);
}

void GameFlow::onProcessFinished(int /*exitCode*/, const QString& error) {
    m_running = false;
    m_window.gameRunningScreen()->gameEnded();
    m_window.show();
    m_window.raise();
    m_window.activateWindow();
    // A game the player ended is no error, whatever the process says of its end.
    if (!error.isEmpty() && !m_endAsked)
        spdlog::warn("Minecraft exited with error: {}", error.toStdString());
    emit finished();
}

// Arrives right after processFinished, before the screen the player comes back to is chosen.
void GameFlow::onGameEnded(const models::GameExit& exit) {
    if (m_console != nullptr)
        m_console->setFinished();
    if (exit.failed())
        m_failure = exit;
}

void GameFlow::showPendingFailure() {
    if (!m_failure)
        return;
    showFailure(*m_failure);
    m_failure.reset();
}

void GameFlow::showFailure(const models::GameExit& exit) {
    auto* dialog = new ui::GameFailureDialog(exit, &m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &ui::GameFailureDialog::openFileRequested, dialog,
            [this, dialog](const QString& path) {
                m_opener.open(QUrl::fromLocalFile(path), path, dialog);
            });
    dialog->open();
}

void GameFlow::bringToFront() {
    if (!m_running) {
        bringWindowToFront(m_window);
        return;
    }
    spdlog::info("Another start while the game runs; showing the running game");
    m_window.gameRunningScreen()->showGame(serverName(), m_clock);
    m_window.showScreen(MainWindow::GameRunningIndex);
    m_window.show();
    if (m_window.isMinimized())
        m_window.setWindowState(m_window.windowState() & ~Qt::WindowMinimized);
    m_window.raise();
    m_window.activateWindow();
}

void GameFlow::endGame() {
    spdlog::info("The player ends the running game");
    m_endAsked = true;
    m_thread.post([this] { m_launcher.terminate(); });
}

bool GameFlow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &m_window || event->type() != QEvent::Close || !m_running)
        return QObject::eventFilter(watched, event);
    event->ignore();
    m_window.hide();
    return true;
}

} // namespace orv::app

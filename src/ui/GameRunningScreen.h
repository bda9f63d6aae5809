#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <cstdint>

class QLabel;
class QMessageBox;
class QPushButton;
class QTimer;

namespace orv::ui {

// Shown when the launcher is started again while a game runs: which server's game, how long it
// has run, and a way to end a game that no longer answers. Ending asks first.
class GameRunningScreen : public QWidget {
    Q_OBJECT

public:
    explicit GameRunningScreen(QWidget* parent = nullptr);
    ~GameRunningScreen() override;

    // `since` was started when the game started; the running time counts from it, every second.
    void showGame(const QString& serverName, const QElapsedTimer& since);
    // The game has ended: the clock stops and an open confirmation goes away unanswered.
    void gameEnded();

    // "Игра идёт 12 мин 5 с".
    static QString runningText(std::int64_t seconds);

signals:
    // The player confirmed that the game is to be ended.
    void endGameRequested();
    // The player wants to see the game's console (again, if it was closed).
    void consoleRequested();

private:
    void buildLayout();
    void updateRunningTime();
    void askToEndGame();
    void onEndConfirmed();

    QLabel* m_serverLabel = nullptr;
    QLabel* m_timeLabel = nullptr;
    QLabel* m_hintLabel = nullptr;
    QPushButton* m_endButton = nullptr;
    QPushButton* m_consoleButton = nullptr;
    QTimer* m_clockTimer = nullptr;
    QPointer<QMessageBox> m_confirmation;
    QElapsedTimer m_since;
};

} // namespace orv::ui

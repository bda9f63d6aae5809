/*
 * Checks that the running-game screen, once given a server name and a start timer through
 * showGame, offers a visible, enabled button that emits consoleRequested on each click and never
 * endGameRequested. Two clicks must give two requests, so the button keeps working after a console
 * has already been asked for.
 */
#include "support/TestMain.h"
#include "ui/GameRunningScreen.h"

#include <QPushButton>
#include <QSignalSpy>

using orv::ui::GameRunningScreen;

class GameRunningScreenTest : public QObject {
    Q_OBJECT

private slots:
    void consoleCanBeShownAgain();
};

// A console closed during the game can be brought back from the screen, as often as wanted,
// without touching the game.
void GameRunningScreenTest::consoleCanBeShownAgain() {
    GameRunningScreen screen;
    QElapsedTimer started;
    started.start();
    // The timer is started just before, as the moment the game began.
    screen.showGame(QStringLiteral("Выживание"), started);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));

    auto* button = screen.findChild<QPushButton*>(QStringLiteral("showConsoleButton"));
    QVERIFY(button);
    QVERIFY(button->isVisible() && button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("Показать консоль"));
    QSignalSpy console(&screen, &GameRunningScreen::consoleRequested);
    QSignalSpy endGame(&screen, &GameRunningScreen::endGameRequested);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(console.count(), 2);
    QCOMPARE(endGame.count(), 0);
}

ORV_TEST_MAIN(GameRunningScreenTest)
#include "tst_gamerunningscreen.moc"

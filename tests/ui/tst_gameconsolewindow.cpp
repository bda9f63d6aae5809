/*
 * Tests the separate window that shows a running game's output, one freshly shown window per test,
 * created in init and destroyed in cleanup. appendLine feeds text, but the view may show it later,
 * so view checks poll with QTRY_ while the copy button is expected to return every line already
 * appended. The tests cover the title built from the server name, a read-only selectable view
 * capped at 5000 blocks, stripped line endings, a 20000-line flood cut to its last 5000 within
 * three seconds, scrolling that follows new lines only from the bottom, and the status text once
 * the game is over.
 */
#include "support/TestMain.h"
#include "ui/GameConsoleWindow.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

using orv::ui::GameConsoleWindow;

namespace {

// Each line carries its number twice, so a lost, doubled or reordered line changes the text being
// compared.
QString line(int i) {
    return QStringLiteral("[12:00:00] [Worker-Main-%1/INFO]: Loaded mod %1 of many").arg(i);
}

// Half-open range joined with '\n' and no trailing newline, the shape of
// QPlainTextEdit::toPlainText; lines(0, 2) is line(0) + '\n' + line(1), and it is empty when from
// >= to.
QString lines(int from, int to) {
    QStringList all;
    for (int i = from; i < to; ++i)
        all << line(i);
    return all.join(QLatin1Char('\n'));
}

} // namespace

class GameConsoleWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<GameConsoleWindow> m_window;
    QPlainTextEdit* output() const { return m_window->findChild<QPlainTextEdit*>("gameOutput"); }
    // The clipboard is cleared first so a value left by an earlier test cannot pass; the button is
    // found by its object name "copyButton".
    QString copied() {
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(m_window->findChild<QPushButton*>("copyButton"), Qt::LeftButton);
        return QGuiApplication::clipboard()->text();
    }

private slots:
    void init();
    void cleanup();
    void titleAndLook();
    void linesArriveAndCopy();
    void keepsTheLast5000LinesOfAFlood();
    void followsTheEndOnlyFromTheBottom();
    void finished();
};

void GameConsoleWindowTest::init() {
    m_window = std::make_unique<GameConsoleWindow>(QStringLiteral("Выживание"));
    m_window->show();
    // Waiting for exposure gives the view a real size, which the scroll bar checks depend on.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void GameConsoleWindowTest::cleanup() {
    m_window.reset();
}

void GameConsoleWindowTest::titleAndLook() {
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Консоль игры — Выживание"));
    m_window->setServerName(QStringLiteral("Техно"));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Консоль игры — Техно"));
    QVERIFY(m_window->isWindow());
    QVERIFY(output()->isReadOnly());
    QVERIFY(output()->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The same 5000 is the cap the flood test expects to survive.
    QCOMPARE(output()->maximumBlockCount(), 5000);
    QCOMPARE(m_window->findChild<QPushButton*>("copyButton")->text(), QStringLiteral("Копировать"));
}

void GameConsoleWindowTest::linesArriveAndCopy() {
    m_window->appendLine(line(0));
    // Only the line ending is dropped: the view must hold exactly line(1), not line(1) with a
    // trailing CR.
    m_window->appendLine(line(1) + QStringLiteral("\r\n")); // a CR LF line ending is not text
    QTRY_COMPARE(output()->toPlainText(), lines(0, 2));
    m_window->appendLine(line(2));
    // Copy takes what has arrived, even before the view caught up.
    QCOMPARE(copied(), lines(0, 3));
}

void GameConsoleWindowTest::keepsTheLast5000LinesOfAFlood() {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 20000; ++i) {
        m_window->appendLine(line(i));
        // Now and then the event loop runs, as it would between bursts of a real game.
        if (i % 1000 == 999)
            QCoreApplication::processEvents();
    }
    QTRY_COMPARE(output()->blockCount(), 5000);
    QCOMPARE(copied(), lines(15000, 20000));
    // The 3000 ms limit covers appending all 20000 lines, the event processing between them and
    // the copy.
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
}

void GameConsoleWindowTest::followsTheEndOnlyFromTheBottom() {
    for (int i = 0; i < 300; ++i)
        m_window->appendLine(line(i));
    QScrollBar* bar = output()->verticalScrollBar();
    // 300 lines must overflow the view so the maximum is above zero; otherwise value equal to
    // maximum would hold trivially.
    QTRY_COMPARE(output()->blockCount(), 300);
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    for (int i = 300; i < 400; ++i)
        m_window->appendLine(line(i));
    QTRY_COMPARE(output()->blockCount(), 400);
    QCOMPARE(bar->value(), bar->maximum());

    // A player reading further up keeps their place.
    bar->setValue(10);
    // After the bar is moved to 10, away from the bottom, new lines must leave the position at 10.
    for (int i = 400; i < 500; ++i)
        m_window->appendLine(line(i));
    QTRY_COMPARE(output()->blockCount(), 500);
    QCOMPARE(bar->value(), 10);
}

void GameConsoleWindowTest::finished() {
    auto* status = m_window->findChild<QLabel*>("statusLabel");
    // Empty while the game still runs.
    QVERIFY(status->text().isEmpty());
    m_window->appendLine(line(0));
    m_window->setFinished();
    QCOMPARE(status->text(), QStringLiteral("Игра завершилась"));
    // The last lines are in the view the moment the game is over.
    QCOMPARE(output()->toPlainText(), line(0));
}

ORV_TEST_MAIN(GameConsoleWindowTest)
#include "tst_gameconsolewindow.moc"

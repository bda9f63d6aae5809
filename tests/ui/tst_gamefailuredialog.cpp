/*
 * Tests the dialog built from a GameExit when a game ends badly. Helper functions derive every
 * exit kind from one base exit with three lines of output and a log file; startFailed instead
 * carries an Error and no output or log. A data-driven test checks the headline for each kind,
 * both on the label and from the static headline(), along with a reason label present only for a
 * start failure. Further tests cover the fixed-font output view and its copy button, the label
 * shown when nothing was printed, the openFileRequested signal from the crash report and log
 * buttons, a disabled log button without a file, Enter closing the dialog, and a layout that stays
 * within 700×500.
 */
#include "models/GameExit.h"
#include "support/TestMain.h"
#include "support/VisibleText.h"
#include "ui/GameFailureDialog.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>

using orv::models::Error;
using orv::models::ErrorCode;
using orv::models::GameExit;
using orv::ui::GameFailureDialog;

namespace {

// Fills kind, server id, three lines of game output and a log file path; the fields for a
// particular kind are left for the callers below.
GameExit exitWith(GameExit::Kind kind) {
    GameExit exit;
    exit.kind = kind;
    exit.serverId = "alpha";
    exit.lastLines = {"[12:00:01] [main/INFO]: Loading Minecraft 1.20.1",
                      "Exception in thread \"main\" java.lang.OutOfMemoryError: Java heap space",
                      "\tat net.minecraft.client.main.Main.main(Main.java:42)"};
    exit.logFile = "/home/u/.local/share/OrvLauncher/logs/game/alpha-2024-05-01_12-00-00.log";
    return exit;
}

GameExit exitCode(int code) {
    GameExit exit = exitWith(GameExit::Kind::ExitCode);
    exit.exitCode = code;
    return exit;
}

// An empty name leaves the dialog only the signal number to show, as the "signal without name" row
// expects.
GameExit killedBy(int signal, std::string name) {
    GameExit exit = exitWith(GameExit::Kind::Signal);
    exit.signal = signal;
    exit.signalName = std::move(name);
    return exit;
}

// Output and log file are cleared so a start failure brings only its Error, whose English detail
// the headline test checks is never shown to the player.
GameExit startFailed() {
    GameExit exit = exitWith(GameExit::Kind::StartFailed);
    exit.startError = Error::make(ErrorCode::GameStartFailed, "execve failed: Permission denied",
                                  "/usr/lib/jvm/java-17/bin/java");
    exit.lastLines.clear();
    exit.logFile.clear();
    return exit;
}

// Looks a child up by object name and returns null when there is none, which the tests use to
// check that a control was never created.
template <typename T>
T* child(const QWidget& parent, const char* name) {
    return parent.findChild<T*>(QString::fromLatin1(name));
}

// Expected on every headline row, whatever the exit kind.
const QString kLogHint =
    QStringLiteral("Если ошибка повторяется, отправьте журнал игры администрации сервера.");

} // namespace

class GameFailureDialogTest : public QObject {
    Q_OBJECT

private slots:
    void headline_data();
    void headline();
    void outputShownAndCopied();
    void nothingPrinted();
    void crashReportOpens();
    void logOpensOnlyWithAFile();
    void fitsASmallScreen();
};

// An empty reason means no reasonLabel may exist; the headline shows the signed exit code, or the
// signal name, or the signal number when the name is empty.
void GameFailureDialogTest::headline_data() {
    QTest::addColumn<GameExit>("exit");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("reason");

    QTest::newRow("exit code") << exitCode(1) << "Игра завершилась с ошибкой (код 1)"
                               << "";
    QTest::newRow("negative exit code")
        << exitCode(-1073740791) << "Игра завершилась с ошибкой (код -1073740791)"
        << "";
    QTest::newRow("signal with name")
        << killedBy(9, "SIGKILL") << "Игра завершилась с ошибкой (сигнал SIGKILL)"
        << "";
    QTest::newRow("signal without name")
        << killedBy(11, "") << "Игра завершилась с ошибкой (сигнал 11)"
        << "";
    QTest::newRow("start failed")
        << startFailed() << "Игра не запустилась"
        << "Не удалось запустить процесс игры. Проверьте, не блокирует ли Java антивирус, и "
           "попробуйте ещё раз.";
}

void GameFailureDialogTest::headline() {
    QFETCH(GameExit, exit);
    QFETCH(QString, headline);
    QFETCH(QString, reason);

    // A new dialog for each row, destroyed at the end of the row.
    GameFailureDialog dialog(exit);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Игра завершилась с ошибкой"));
    QLabel* title = child<QLabel>(dialog, "headlineLabel");
    QCOMPARE(title->text(), headline);
    QVERIFY(title->font().bold());
    // The static headline must give the same text as the label, without building a dialog.
    QCOMPARE(GameFailureDialog::headline(exit), headline);

    QLabel* reasonLabel = child<QLabel>(dialog, "reasonLabel");
    // reasonLabel exists exactly when a reason is expected, so the four rows other than a start
    // failure require it to be absent.
    QCOMPARE(reasonLabel != nullptr, !reason.isEmpty());
    if (reasonLabel) {
        QCOMPARE(reasonLabel->text(), reason);
        // The reason sits below the headline, not beside or over it.
        QVERIFY(reasonLabel->geometry().top() >= title->geometry().bottom());
    }
    QCOMPARE(child<QLabel>(dialog, "hintLabel")->text(), kLogHint);
    QCOMPARE(child<QPushButton>(dialog, "closeButton")->text(), QStringLiteral("Закрыть"));
    // Being the default button is what lets Enter close the dialog in logOpensOnlyWithAFile.
    QVERIFY(child<QPushButton>(dialog, "closeButton")->isDefault());
    // The English detail of a start failure and the game's English output are not the player's
    // text: nothing English shows outside the output view.
    QCOMPARE(orv::test::englishOnScreen(), QStringList());
}

void GameFailureDialogTest::outputShownAndCopied() {
    // Exit code 1 with the base exit's three lines and log file.
    const GameExit exit = exitCode(1);
    GameFailureDialog dialog(exit);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QCOMPARE(child<QLabel>(dialog, "outputCaption")->text(),
             QStringLiteral("Последние строки вывода игры:"));
    auto* output = child<QPlainTextEdit>(dialog, "gameOutput");
    QVERIFY(output && output->isVisible());
    QVERIFY(output->isReadOnly());
    QVERIFY(output->textInteractionFlags() & Qt::TextSelectableByMouse);
    // What the view asks for, not what this machine's fonts answer: the system's fixed font,
    // flagged as monospace so a fallback is one too.
    const QFont font = output->font();
    // The family is compared with the system fixed font rather than with what the machine
    // resolves, so the test does not depend on installed fonts.
    QCOMPARE(font.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    QCOMPARE(font.styleHint(), QFont::Monospace);
    QVERIFY(font.fixedPitch());
    // The three lines joined with '\n' and no trailing newline, the same text expected on the
    // clipboard below.
    const QString expected = QString::fromStdString(exit.lastLines[0]) + '\n' +
                             QString::fromStdString(exit.lastLines[1]) + '\n' +
                             QString::fromStdString(exit.lastLines[2]);
    QCOMPARE(output->toPlainText(), expected);
    // The no-output label is only created when there is no output.
    QVERIFY(!child<QLabel>(dialog, "noOutputLabel"));

    QGuiApplication::clipboard()->clear();
    auto* copy = child<QPushButton>(dialog, "copyOutputButton");
    QCOMPARE(copy->text(), QStringLiteral("Копировать вывод"));
    QTest::mouseClick(copy, Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    QVERIFY(dialog.isVisible()); // copying does not close it
}

void GameFailureDialogTest::nothingPrinted() {
    // With no lines there must be no output view at all, only the label, while the copy button
    // still exists but is disabled.
    GameExit exit = exitCode(137);
    exit.lastLines.clear();
    GameFailureDialog dialog(exit);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(!child<QPlainTextEdit>(dialog, "gameOutput"));
    QLabel* none = child<QLabel>(dialog, "noOutputLabel");
    QVERIFY(none && none->isVisible());
    QCOMPARE(none->text(), QStringLiteral("Игра ничего не вывела."));
    // child returns null if the copy button was not created, so the button has to exist even with
    // nothing to copy.
    QVERIFY(!child<QPushButton>(dialog, "copyOutputButton")->isEnabled());
}

void GameFailureDialogTest::crashReportOpens() {
    // A signal exit with a crash report: the label names only the report's file name, and its
    // button opens the full path.
    GameExit exit = killedBy(6, "SIGABRT");
    exit.crashReport = "/home/u/.local/share/OrvLauncher/instances/alpha/crash-reports/"
                       "crash-2024-05-01-client.txt";
    GameFailureDialog dialog(exit);
    // The spy is attached before showing, so every emission from clicks is counted.
    QSignalSpy open(&dialog, &GameFailureDialog::openFileRequested);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QCOMPARE(child<QLabel>(dialog, "crashReportLabel")->text(),
             QStringLiteral("Игра сохранила отчёт о сбое: crash-2024-05-01-client.txt"));
    auto* button = child<QPushButton>(dialog, "openCrashReportButton");
    QCOMPARE(button->text(), QStringLiteral("Открыть отчёт о сбое"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(open.count(), 1);
    // The first argument of the signal is the crash report's full path.
    QCOMPARE(open.at(0).at(0).toString(), QString::fromStdString(exit.crashReport));
    QVERIFY(dialog.isVisible());

    // The log button uses the same signal, carrying the log file path.
    QTest::mouseClick(child<QPushButton>(dialog, "openLogButton"), Qt::LeftButton);
    QCOMPARE(open.count(), 2);
    QCOMPARE(open.at(1).at(0).toString(), QString::fromStdString(exit.logFile));

    // Without a report there is nothing to offer.
    GameFailureDialog plain(exitCode(1));
    // This dialog is never shown; without a crash report the label and button must not exist at
    // all.
    QVERIFY(!child<QLabel>(plain, "crashReportLabel"));
    QVERIFY(!child<QPushButton>(plain, "openCrashReportButton"));
}

void GameFailureDialogTest::logOpensOnlyWithAFile() {
    GameExit exit = exitCode(1);
    exit.logFile.clear();
    GameFailureDialog dialog(exit);
    QSignalSpy open(&dialog, &GameFailureDialog::openFileRequested);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* log = child<QPushButton>(dialog, "openLogButton");
    QCOMPARE(log->text(), QStringLiteral("Открыть журнал"));
    // Without a log file the button stays but is disabled, and the click below must emit nothing.
    QVERIFY(!log->isEnabled());
    QTest::mouseClick(log, Qt::LeftButton);
    QCOMPARE(open.count(), 0);

    QSignalSpy finished(&dialog, &QDialog::finished);
    QTest::keyClick(&dialog, Qt::Key_Return); // Enter means "Закрыть"
    // Exactly one finished signal for one Enter press.
    QCOMPARE(finished.count(), 1);
}

void GameFailureDialogTest::fitsASmallScreen() {
    // Many lines, a long crash report and a long start error: the output scrolls, the dialog
    // stays within 700×500.
    GameExit exit = killedBy(9, "SIGKILL");
    // 200 long lines plus a long crash line overflow the view in both directions.
    for (int i = 0; i < 200; ++i)
        exit.lastLines.push_back("[Render thread/WARN]: line " + std::to_string(i) +
                                 " with a rather long text that goes on and on and on");
    exit.lastLines.push_back("#@!@# Game crashed! Crash report saved to: #@!@# "
                             "/home/u/.local/share/OrvLauncher/instances/a-very-long-server-id/"
                             "crash-reports/crash-2024-05-01_12.00.00-client-with-a-long-name.txt");
    exit.crashReport = "/home/u/.local/share/OrvLauncher/instances/a-very-long-server-id/"
                       "crash-reports/crash-2024-05-01_12.00.00-client-with-a-long-name.txt";
    GameFailureDialog dialog(exit);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The message reports the actual size, such as "720×480", when the limit is exceeded.
    QVERIFY2(dialog.width() <= 700 && dialog.height() <= 500,
             qPrintable(QStringLiteral("%1×%2").arg(dialog.width()).arg(dialog.height())));
    auto* output = child<QPlainTextEdit>(dialog, "gameOutput");
    QVERIFY(output->verticalScrollBar()->maximum() > 0);
    // The end of the output, where the failure is, is what shows first.
    QCOMPARE(output->verticalScrollBar()->value(), output->verticalScrollBar()->maximum());
    QVERIFY(output->horizontalScrollBar()->maximum() > 0);
    QCOMPARE(output->horizontalScrollBar()->value(), 0); // lines are read from their start
    // Every button must be at least as wide as its size hint, so no text is cut off.
    for (auto* button : dialog.findChildren<QPushButton*>())
        QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
}

ORV_TEST_MAIN(GameFailureDialogTest)
#include "tst_gamefailuredialog.moc"

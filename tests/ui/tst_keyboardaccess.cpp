/*
 * Checks keyboard and screen-reader access across the nine surfaces that makeSurface builds by
 * name: every Tab-focusable control has an accessible name, Tab visits controls in a listed
 * reading order and wraps back to the first, and a focused control gains enough pixels of its
 * frame colour to be seen. m_surface owns the surface for one test row and cleanup destroys it.
 * controlOf folds inner parts such as a spin box's editor into their control, so names, counts and
 * focus steps refer to whole controls, and focusName gives each a name that stays stable from run
 * to run.
 */
#include "models/GameExit.h"
#include "support/Pixels.h"
#include "support/TestMain.h"
#include "ui/ConnectionScreen.h"
#include "ui/DownloadScreen.h"
#include "ui/GameConsoleWindow.h"
#include "ui/GameFailureDialog.h"
#include "ui/MainWindow.h"
#include "ui/ServerListScreen.h"
#include "ui/SettingsDialog.h"
#include "ui/Theme.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QDialogButtonBox>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>
#include <functional>
#include <memory>

using orv::ui::MainWindow;

using orv::test::pixelsOf;

namespace {

// Every screen and dialog the player can reach with the keyboard, each in a state that shows
// all of its controls at once where it has one.
const QStringList kSurfaces{"login",           "server list",  "download busy",
                            "download result", "connection",   "game running",
                            "settings",        "game failure", "console"};

// Two servers, so the list has entries to focus and select.
std::vector<orv::models::ServerInfo> servers() {
    std::vector<orv::models::ServerInfo> list(2);
    list[0].id = "survival";
    list[0].name = "Выживание";
    list[1].id = "creative";
    list[1].name = "Творческий";
    return list;
}

std::unique_ptr<QWidget> mainWindowOn(MainWindow::Screen screen) {
    auto window = std::make_unique<MainWindow>();
    window->showScreen(screen);
    return window;
}

// Any name that is not matched falls through to the console window, so a misspelt surface name is
// tested as the console.
std::unique_ptr<QWidget> makeSurface(const QString& name) {
    if (name == QLatin1String("login"))
        return mainWindowOn(MainWindow::LoginIndex);
    if (name == QLatin1String("server list")) {
        auto window = std::make_unique<MainWindow>();
        window->serverListScreen()->setServers(servers());
        window->showScreen(MainWindow::ServerListIndex);
        return window;
    }
    if (name == QLatin1String("download busy"))
        return mainWindowOn(MainWindow::DownloadIndex);
    if (name == QLatin1String("download result")) {
        auto window = std::make_unique<MainWindow>();
        // The result state is set before the screen is shown so its back and retry buttons are
        // present.
        window->downloadScreen()->showResult(false, QStringLiteral("Сервер недоступен"), true);
        window->showScreen(MainWindow::DownloadIndex);
        return window;
    }
    if (name == QLatin1String("connection"))
        return mainWindowOn(MainWindow::ConnectionIndex);
    if (name == QLatin1String("game running"))
        return mainWindowOn(MainWindow::GameRunningIndex);
    if (name == QLatin1String("settings")) {
        // Created on its own, outside MainWindow; the global style sheet is set on it directly and
        // RAM range and values are given to its spin boxes.
        auto dialog = std::make_unique<orv::ui::SettingsDialog>();
        dialog->setStyleSheet(orv::ui::globalStyleSheet());
        dialog->setRamRange(512, 16384);
        dialog->setRamValues(1024, 4096);
        return dialog;
    }
    if (name == QLatin1String("game failure")) {
        orv::models::GameExit exit;
        exit.kind = orv::models::GameExit::Kind::ExitCode;
        exit.exitCode = 1;
        // The exit has output, a log file and a crash report, so every button of the dialog is
        // present and enabled.
        exit.lastLines = {"Exception in thread \"main\"", "\tat Main.main(Main.java:1)"};
        exit.logFile = "/tmp/orv-game.log";
        exit.crashReport = "/tmp/crash-reports/crash-1.txt";
        return std::make_unique<orv::ui::GameFailureDialog>(exit);
    }
    return std::make_unique<orv::ui::GameConsoleWindow>(QStringLiteral("Выживание"));
}

// The control a focusable widget belongs to: a spin box's editor and a list's viewport are
// parts of their spin box and list, which carry the name and take the focus.
QWidget* controlOf(QWidget* widget) {
    // The nearest spin box, item view or plain text edit among the ancestors is the control; with
    // none, the widget is its own control.
    for (QWidget* ancestor = widget->parentWidget(); ancestor != nullptr;
         ancestor = ancestor->parentWidget()) {
        // Only lists and text views: a screen's own scroll frame holds controls of its own.
        if (qobject_cast<QAbstractSpinBox*>(ancestor) ||
            qobject_cast<QAbstractItemView*>(ancestor) || qobject_cast<QPlainTextEdit*>(ancestor))
            return ancestor;
    }
    return widget;
}

// Class name and object name, for example "QPushButton 'loginButton'", used in failure messages.
QString describe(const QWidget* widget) {
    return QStringLiteral("%1 '%2'").arg(QString::fromLatin1(widget->metaObject()->className()),
                                         widget->objectName());
}

// A stable name for the focus sequence: the object name, or the text of a dialog button.
QString focusName(QWidget* widget) {
    // Object name first; dialog box buttons have none here, so they are named by their text, which
    // is how tabFollowsReadingOrder lists them; anything else falls back to describe.
    QWidget* control = controlOf(widget);
    if (!control->objectName().isEmpty())
        return control->objectName();
    if (auto* button = qobject_cast<QPushButton*>(control))
        return button->text();
    return describe(control);
}

} // namespace

// What a player who uses only the keyboard, or a screen reader, needs from every screen and
// dialog: names, the Tab order of reading, and a focus frame that can be seen.
class KeyboardAccessTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QWidget> m_surface;

    // The window must be active before focus and Tab keys act on it.
    void show(const QString& surface) {
        m_surface = makeSurface(surface);
        m_surface->show();
        m_surface->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_surface.get()));
    }

    template <typename T = QWidget>
    T* named(const QString& objectName) const {
        return m_surface->findChild<T*>(objectName);
    }

private slots:
    // Each row starts from a new surface.
    void cleanup() { m_surface.reset(); }
    void everyControlHasAnAccessibleName_data();
    void everyControlHasAnAccessibleName();
    void tabFollowsReadingOrder_data();
    void tabFollowsReadingOrder();
    void focusFrameIsVisible_data();
    void focusFrameIsVisible();
};

void KeyboardAccessTest::everyControlHasAnAccessibleName_data() {
    QTest::addColumn<QString>("surface");
    for (const QString& surface : kSurfaces)
        QTest::newRow(qPrintable(surface)) << surface;
}

void KeyboardAccessTest::everyControlHasAnAccessibleName() {
    QFETCH(QString, surface);
    // The surface is not shown: names are read from the widget tree alone.
    m_surface = makeSurface(surface);
    QStringList unnamed;
    int controls = 0;
    for (QWidget* widget : m_surface->findChildren<QWidget*>()) {
        // Widgets without Tab focus and inner parts of a control are skipped, so each control is
        // counted once.
        if (!(widget->focusPolicy() & Qt::TabFocus) || controlOf(widget) != widget)
            continue;
        ++controls;
        // A name of only spaces counts as missing.
        if (widget->accessibleName().trimmed().isEmpty())
            unnamed << describe(widget);
    }
    // Without this, a surface with no controls found would pass with nothing checked.
    QVERIFY(controls > 0);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
}

void KeyboardAccessTest::tabFollowsReadingOrder_data() {
    QTest::addColumn<QString>("surface");
    QTest::addColumn<QStringList>("order");

    QTest::newRow("login") << "login" << QStringList{"emailEdit", "passwordEdit", "loginButton"};
    QTest::newRow("server list") << "server list"
                                 << QStringList{"logoutButton", "serverList", "refreshButton",
                                                "settingsButton", "playButton"};
    QTest::newRow("download busy") << "download busy" << QStringList{"cancelButton"};
    QTest::newRow("download result")
        << "download result" << QStringList{"backButton", "retryButton"};
    QTest::newRow("connection") << "connection" << QStringList{"closeButton"};
    // The dialog's own buttons follow in the order the platform lays them out, read below.
    QTest::newRow("settings") << "settings"
                              << QStringList{"minRamSpin",           "maxRamSpin",
                                             "languageCombo",        "openDataDirButton",
                                             "showGameConsoleCheck", "repairButton"};
    QTest::newRow("game failure") << "game failure"
                                  << QStringList{"gameOutput", "openCrashReportButton",
                                                 "openLogButton", "copyOutputButton",
                                                 "closeButton"};
    QTest::newRow("console") << "console" << QStringList{"gameOutput", "copyButton"};
}

void KeyboardAccessTest::tabFollowsReadingOrder() {
    QFETCH(QString, surface);
    QFETCH(QStringList, order);
    show(surface);
    // Buttons of a dialog box are appended by their x position, left to right, as they appear on
    // screen, and named by their text.
    if (auto* box = m_surface->findChild<QDialogButtonBox*>()) {
        QList<QAbstractButton*> buttons = box->buttons();
        std::sort(buttons.begin(), buttons.end(),
                  [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
        for (QAbstractButton* button : buttons)
            order << button->text();
    }

    // The first entry must be an object name, since it is looked up with findChild.
    QWidget* first = named(order.first());
    QVERIFY(first != nullptr);
    first->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(QApplication::focusWidget() != nullptr);
    QStringList visited{focusName(QApplication::focusWidget())};
    // order.size() Tab presses give order.size() + 1 names; for the console that is gameOutput,
    // copyButton and gameOutput again.
    for (int step = 0; step < order.size(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << focusName(QApplication::focusWidget());
    }
    // Round and back to the start: nothing else takes the focus in between.
    QCOMPARE(visited, order + QStringList{order.first()});
}

void KeyboardAccessTest::focusFrameIsVisible_data() {
    QTest::addColumn<QString>("surface");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("frameColour");

    // Text fields and spin boxes are expected to show the brand colour as their frame, the other
    // controls the focus colour.
    const QString focus = QString(orv::ui::kFocusColour);
    const QString accent = QString(orv::ui::kBrandColour);
    QTest::newRow("e-mail field") << "login"
                                  << "emailEdit" << accent;
    QTest::newRow("sign-in button") << "login"
                                    << "loginButton" << focus;
    QTest::newRow("server list") << "server list"
                                 << "serverList" << focus;
    QTest::newRow("play button") << "server list"
                                 << "playButton" << focus;
    QTest::newRow("sign-out button") << "server list"
                                     << "logoutButton" << focus;
    QTest::newRow("cancel button") << "download busy"
                                   << "cancelButton" << focus;
    QTest::newRow("close launcher button") << "connection"
                                           << "closeButton" << focus;
    QTest::newRow("end game button") << "game running"
                                     << "endGameButton" << focus;
    QTest::newRow("memory spin box") << "settings"
                                     << "maxRamSpin" << accent;
    QTest::newRow("console check box") << "settings"
                                       << "showGameConsoleCheck" << focus;
    QTest::newRow("game output") << "game failure"
                                 << "gameOutput" << focus;
}

// The frame is counted in pixels of its colour: with the focus, at least two edges' worth more
// than without.
void KeyboardAccessTest::focusFrameIsVisible() {
    QFETCH(QString, surface);
    QFETCH(QString, control);
    QFETCH(QString, frameColour);
    show(surface);
    QWidget* widget = named(control);
    QVERIFY(widget != nullptr);
    // Something else holds the focus first.
    m_surface->setFocus();
    // Focus is moved to the window and away from the widget, so the first picture is of the
    // control without focus.
    widget->clearFocus();
    QTRY_VERIFY(!widget->hasFocus());
    // In view before either picture, so both show the same place.
    for (QWidget* ancestor = widget->parentWidget(); ancestor != nullptr;
         ancestor = ancestor->parentWidget())
        if (auto* scroller = qobject_cast<QScrollArea*>(ancestor))
            scroller->ensureWidgetVisible(widget);
    // Through the window: transparent controls show what is painted behind them.
    const QRect area(widget->mapTo(m_surface.get(), QPoint(0, 0)), widget->size());
    // The window is grabbed over the widget's area rather than the widget itself, so what shows
    // through a transparent control is included.
    const QImage unfocused = m_surface->grab(area).toImage();

    widget->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(widget->hasFocus());
    const QImage focused = m_surface->grab(area).toImage();
    // When ORV_FOCUS_SHOTS names a directory, the focused picture is saved there as <control>.png
    // for inspection.
    const QString shots = qEnvironmentVariable("ORV_FOCUS_SHOTS");
    if (!shots.isEmpty())
        focused.save(QStringLiteral("%1/%2.png").arg(shots, control));

    const QColor colour(frameColour);
    // Only the gain counts: pixels of that colour already present without focus are subtracted.
    const int gained = pixelsOf(focused, colour) - pixelsOf(unfocused, colour);
    // Four times the shorter side: a 200×30 button must gain at least 120 pixels of the frame
    // colour.
    const int least = 4 * std::min(widget->width(), widget->height());
    QVERIFY2(gained >= least,
             qPrintable(QStringLiteral("%1 more pixels of the frame colour, %2 expected at least")
                            .arg(gained)
                            .arg(least)));
}

ORV_TEST_MAIN(KeyboardAccessTest)
#include "tst_keyboardaccess.moc"
